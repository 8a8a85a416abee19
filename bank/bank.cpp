// SPDX-License-Identifier: Apache-2.0
// The bank's entry points: per-channel argument checks in the single-channel order, then
// lost frames through the single-channel functions, and the good frames of the remaining
// channels (transition frames included) through the lane kernels, sixteen at a time.
#include "g722_bank.h"

#include <new>

#include "bank/bank_internal.h"
#include "bank/lanes.h"
#include "interface/state.h"

namespace g722 {
namespace {

// The checks of the single-channel calls, in their order.
Word16 check(const G722_Bank_Encode_Job &j) { return encoder_proc_status(j.in, j.inLen, j.out, j.outLen, j.param); }
Word16 check(const G722_Bank_Decode_Job &j) { return decoder_proc_status(j.in, j.inLen, j.out, j.outLen, j.param); }

// Lanes kept free of a real channel when a group is not full run on this scratch channel, an
// initialised one, so that the kernels' range claims hold in every lane.
struct ScratchDecoder {
    alignas(8) unsigned char buf[G722_DECODER_STATE_BYTES];
    unsigned char in[G722_FRAME_BYTES]{};
    Word16 out[G722_FRAME_SAMPLES];
    ScratchDecoder() {
        G722_Decoder_Param p{buf, G722_DECODER_STATE_BYTES, G722_DECODER_PARAM_SIZE, 0, 0};
        G722_Decoder_Init(&p);
    }
    DecodeLane lane() { return DecodeLane{decoder_state(buf), in, out, 0}; }
};
struct ScratchEncoder {
    alignas(8) unsigned char buf[G722_ENCODER_STATE_BYTES];
    Word16 in[G722_FRAME_SAMPLES]{};
    unsigned char out[G722_FRAME_BYTES];
    ScratchEncoder() {
        G722_Encoder_Param p{buf, G722_ENCODER_STATE_BYTES, G722_ENCODER_PARAM_SIZE};
        G722_Encoder_Init(&p);
    }
    EncodeLane lane() { return EncodeLane{encoder_state(buf), in, out}; }
};

// Gathers channels into groups of kLanes and runs the kernel on each full group, and on the
// last partial one with its free lanes on a scratch channel (made only when needed).
template <class Lane, class Scratch, void (*Kernel)(const Lane (&)[kLanes])>
class LaneGroup {
public:
    LaneGroup() = default;
    LaneGroup(const LaneGroup &) = delete;
    LaneGroup &operator=(const LaneGroup &) = delete;
    ~LaneGroup() { flush(); }

    void add(const Lane &lane) {
        group_[filled_++] = lane;
        if (filled_ == kLanes) flush();
    }
    void flush() {
        if (filled_ == 0) return;
        if (filled_ < kLanes && scratch_ == nullptr) scratch_ = new (space_) Scratch{};
        for (int i = filled_; i < kLanes; ++i) group_[i] = scratch_->lane();
        Kernel(group_);
        filled_ = 0;
    }

private:
    Lane group_[kLanes];
    int filled_ = 0;
    alignas(Scratch) unsigned char space_[sizeof(Scratch)];
    Scratch *scratch_ = nullptr;
};

int decode_bank(G722_Bank_Decode_Job *jobs, int n, bool lanes) {
    int failed = 0;
    LaneGroup<DecodeLane, ScratchDecoder, decode_lanes> group;
    for (int i = 0; i < n; ++i) {
        G722_Bank_Decode_Job &j = jobs[i];
        j.status = check(j);
        if (j.status != G722_OK) {
            ++failed;
            continue;
        }
        DecoderState *st = decoder_state(j.param->state);
        // Lost frames take the single-channel path; good frames, the transition out of a
        // concealed frame included, go to the lanes.
        if (!lanes || j.param->frameErased == 1) {
            j.status = G722_Decoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
            continue;
        }
        *j.outLen = G722_FRAME_SAMPLES;
        group.add(DecodeLane{st, j.in, j.out, static_cast<Word16>(j.param->mode)});
    }
    group.flush();
    return failed;
}

int encode_bank(G722_Bank_Encode_Job *jobs, int n, bool lanes) {
    int failed = 0;
    LaneGroup<EncodeLane, ScratchEncoder, encode_lanes> group;
    for (int i = 0; i < n; ++i) {
        G722_Bank_Encode_Job &j = jobs[i];
        j.status = check(j);
        if (j.status != G722_OK) {
            ++failed;
            continue;
        }
        if (!lanes) {
            j.status = G722_Encoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
            continue;
        }
        *j.outLen = G722_FRAME_BYTES;
        group.add(EncodeLane{encoder_state(j.param->state), j.in, j.out});
    }
    group.flush();
    return failed;
}

}  // namespace

bool lanes_available() {
#if G722_BANK_LANES
    return avx2_path_active();
#else
    return false;
#endif
}

int bank_decode(G722_Bank_Decode_Job *jobs, int n, bool lanes) {
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (jobs == nullptr) return -1;
    return decode_bank(jobs, n, lanes && lanes_available());
}

int bank_encode(G722_Bank_Encode_Job *jobs, int n, bool lanes) {
    if (n < 0) return -1;
    if (n == 0) return 0;
    if (jobs == nullptr) return -1;
    return encode_bank(jobs, n, lanes && lanes_available());
}

}  // namespace g722

using namespace g722;

extern "C" {

int G722_Bank_Decode(G722_Bank_Decode_Job *jobs, int n) { return bank_decode(jobs, n, true); }

int G722_Bank_Encode(G722_Bank_Encode_Job *jobs, int n) { return bank_encode(jobs, n, true); }

int G722_Bank_Lanes(void) { return lanes_available() ? kLanes : 1; }

}  // extern "C"
