#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli_error.h"

namespace g722cli {
namespace {

// Temporary files still open, removed by the signal handler when the run is interrupted.
// Fixed storage, because the handler may only use async-signal-safe calls.
constexpr int kMaxPending = 8;
constexpr size_t kMaxPath = 4096;
char g_pending[kMaxPending][kMaxPath];
volatile sig_atomic_t g_pendingUsed[kMaxPending];

extern "C" void remove_pending_and_die(int signal_number) {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pendingUsed[i]) unlink(g_pending[i]);
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void install_handlers_once() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
}

int add_pending(const std::string &path) {
    if (path.size() >= kMaxPath) return -1;
    for (int i = 0; i < kMaxPending; ++i) {
        if (!g_pendingUsed[i]) {
            std::memcpy(g_pending[i], path.c_str(), path.size() + 1);
            g_pendingUsed[i] = 1;
            return i;
        }
    }
    return -1;
}

void remove_pending(const std::string &path) {
    for (int i = 0; i < kMaxPending; ++i)
        if (g_pendingUsed[i] && path == g_pending[i]) g_pendingUsed[i] = 0;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    namespace fs = std::filesystem;
    fs::path target(path_);
    fs::path folder = target.parent_path();
    std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") throw usage_error(path_ + ": not a file name");
    std::error_code ec;
    if (fs::is_directory(target, ec)) throw runtime_error(path_ + ": is a directory");

    std::string pattern =
        ((folder.empty() ? fs::path(".") : folder) / ("." + name + ".tmp-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    install_handlers_once();
    fd_ = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) throw runtime_error(path_ + ": cannot create the file: " + errno_text());
    tempPath_ = buffer.data();
    add_pending(tempPath_);
    // mkostemp makes the file private; give it the mode a plain new file would get.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, static_cast<mode_t>(0666 & ~mask));
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !tempPath_.empty()) unlink(tempPath_.c_str());
    remove_pending(tempPath_);
}

void OutputFile::write_all(const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw runtime_error(path_ + ": write failed: " + errno_text());
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void OutputFile::commit() {
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        throw runtime_error(path_ + ": write failed: " + errno_text());
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw runtime_error(path_ + ": write failed: " + errno_text());
    if (rename(tempPath_.c_str(), path_.c_str()) != 0)
        throw runtime_error(path_ + ": cannot replace the file: " + errno_text());
    committed_ = true;
    remove_pending(tempPath_);
}

bool same_file(const std::string &a, const std::string &b) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(a, ec) && fs::exists(b, ec)) {
        bool same = fs::equivalent(a, b, ec);
        if (!ec) return same;
    }
    fs::path ca = fs::weakly_canonical(fs::absolute(a, ec), ec);
    fs::path cb = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return ca == cb;
}

}  // namespace g722cli
