// SPDX-License-Identifier: Apache-2.0
// The bank's entry points: per-channel argument checks in the single-channel order, the good
// frames (transition frames included) through the lane kernels, sixteen at a time, then the
// lost frames, concealed in batches of two to four channels of one kind (first or later lost).
#include "g722_bank.h"

#include <new>

#include "bank/bank_internal.h"
#include "bank/lanes.h"
#include "interface/state.h"
#include "plc/conceal_frame.h"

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

#if G722_BANK_LANES
// Lost frames of one kind (the first of their bursts, or later ones), gathered into batches of
// two to four channels that Batch conceals side by side: up to eight wait; the last ones are
// split so that no batch but a lone lost frame holds one channel (5 = 3 + 2, 6 = 4 + 2,
// 7 = 4 + 3).
template <void (*Batch)(DecoderState *const *, Word16 *const *, int)>
class LostBatches {
public:
    LostBatches() = default;
    LostBatches(const LostBatches &) = delete;
    LostBatches &operator=(const LostBatches &) = delete;
    ~LostBatches() { flush(); }

    void add(DecoderState *st, Word16 *out) {
        st_[waiting_] = st;
        out_[waiting_++] = out;
        if (waiting_ == kWait) run(4);
    }
    void flush() {
        if (waiting_ == 1) {
            conceal_frame(out_[0], st_[0]);
            st_[0]->conceal.prevLost = 1;
            waiting_ = 0;
            return;
        }
        if (waiting_ > 4) run(waiting_ - 4 >= 2 ? 4 : 3);
        if (waiting_ > 0) run(waiting_);
    }

private:
    static constexpr int kWait = 8;
    // Conceals the first count waiting channels and moves the rest down.
    void run(int count) {
        Batch(st_, out_, count);
        for (int i = count; i < waiting_; ++i) {
            st_[i - count] = st_[i];
            out_[i - count] = out_[i];
        }
        waiting_ -= count;
    }
    DecoderState *st_[kWait];
    Word16 *out_[kWait];
    int waiting_ = 0;
};

// The lost frames of the lane path, of 80-pair frames: first and later lost frames in
// batches of their kind; a state of any other frame length by the single-channel concealment.
void conceal_lost(G722_Bank_Decode_Job *jobs, int n) {
    LostBatches<conceal_first_batch> first;
    LostBatches<conceal_later_batch> later;
    for (int i = 0; i < n; ++i) {
        G722_Bank_Decode_Job &j = jobs[i];
        if (j.status != G722_OK || j.param->frameErased != 1) continue;
        DecoderState *st = decoder_state(j.param->state);
        *j.outLen = G722_FRAME_SAMPLES;
        if (st->conceal.frameLen != static_cast<Word16>(layout::FRAME_PAIRS)) {
            conceal_frame(j.out, st);
            st->conceal.prevLost = 1;
        } else if (st->conceal.prevLost == 0) {
            first.add(st, j.out);
        } else {
            later.add(st, j.out);
        }
    }
}
#endif

int decode_bank(G722_Bank_Decode_Job *jobs, int n, bool lanes) {
    int failed = 0;
    bool anyLost = false;
    LaneGroup<DecodeLane, ScratchDecoder, decode_lanes> group;
    for (int i = 0; i < n; ++i) {
        G722_Bank_Decode_Job &j = jobs[i];
        j.status = check(j);
        if (j.status != G722_OK) {
            ++failed;
            continue;
        }
        if (!lanes) {
            j.status = G722_Decoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
            continue;
        }
        // Good frames, the transition out of a concealed frame included, go to the lanes;
        // lost frames wait for the second pass.
        if (j.param->frameErased == 1) {
            anyLost = true;
            continue;
        }
        *j.outLen = G722_FRAME_SAMPLES;
        group.add(DecodeLane{decoder_state(j.param->state), j.in, j.out, static_cast<Word16>(j.param->mode)});
    }
    group.flush();
    // Lost frames after the lanes: the lane kernel then runs its groups back to back, and the
    // concealment's code stays warm from one lost channel to the next. The channels are
    // independent (no two jobs share a state), so the order changes no output.
#if G722_BANK_LANES
    if (anyLost && lanes) {
        conceal_lost(jobs, n);
        return failed;
    }
#endif
    if (anyLost) {
        for (int i = 0; i < n; ++i) {
            G722_Bank_Decode_Job &j = jobs[i];
            if (j.status != G722_OK || j.param->frameErased != 1) continue;
            j.status = G722_Decoder_Proc(j.in, j.inLen, j.out, j.outLen, j.param);
        }
    }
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
