// SPDX-License-Identifier: Apache-2.0
#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "cli_error.h"

namespace g722cli {
namespace {

// Temporary files not yet committed, removed when the run is interrupted. The signals that
// interrupt are blocked in every thread and taken by a thread of its own (see
// install_interrupt_cleanup), which removes the files in ordinary code under this mutex: a
// file is created and registered under it, so none is left between the two, and none is
// created after the signal (the cleanup never lets go of it).
struct Pending {
    std::mutex mutex;
    std::set<std::string> paths;
    bool pipeDefault = false;  // SIGPIPE was not ignored by the parent: a broken pipe ends the run
    sigset_t taken{};          // the interrupting signals the waiting thread takes
    std::atomic<int> signalled{0};  // set by the waiting thread as soon as it has one
};

Pending &pending() {
    static Pending *registry = new Pending;  // never destroyed: the cleanup may run at exit
    return *registry;
}

// Removes every temporary and ends the process by `signal_number`, as its default action
// would have; does not return.
[[noreturn]] void remove_locked_and_die(int signal_number) {
    Pending &p = pending();
    for (const std::string &path : p.paths) unlink(path.c_str());
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    _exit(128 + signal_number);
}

[[noreturn]] void remove_pending_and_die(int signal_number) {
    pending().mutex.lock();
    remove_locked_and_die(signal_number);
}

// The registry, held while a temporary is put in place. An interrupting signal that has
// arrived (taken by the waiting thread, or still pending for it) ends the run here instead, so
// a run interrupted before its end is never completed and reported as a success.
std::unique_lock<std::mutex> lock_for_commit() {
    Pending &p = pending();
    std::unique_lock<std::mutex> lock(p.mutex);
    int sig = p.signalled.load();
    sigset_t now;
    if (sig == 0 && sigpending(&now) == 0)
        for (int s : {SIGINT, SIGTERM, SIGHUP})
            if (sigismember(&p.taken, s) == 1 && sigismember(&now, s) == 1) sig = s;
    if (sig != 0) {
        lock.release();
        remove_locked_and_die(sig);
    }
    return lock;
}

// Under the mutex; a file that cannot be registered is not kept.
void add_pending(const std::string &path, int fd) {
    try {
        pending().paths.insert(path);
    } catch (...) {
        unlink(path.c_str());
        close(fd);
        throw;
    }
}

std::string errno_text() { return std::strerror(errno); }

// Follows symbolic links to the file they name (which need not exist yet).
std::string follow_links(const std::string &path) {
    namespace fs = std::filesystem;
    fs::path current(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        fs::file_status st = fs::symlink_status(current, ec);
        if (ec || !fs::is_symlink(st)) return current.string();
        fs::path link = fs::read_symlink(current, ec);
        if (ec) return current.string();
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    throw runtime_error(path + ": too many levels of symbolic links");
}

}  // namespace

OutputFile::OutputFile(std::string path, OutputPolicy policy)
    : path_(std::move(path)), policy_(policy) {
    namespace fs = std::filesystem;
    if (path_ == "-") {
        target_ = path_;
        fd_ = STDOUT_FILENO;
        return;
    }
    // The kernel resolves the path (also /dev/stdout and other /proc links); a dangling link
    // is followed by name to the file it will create.
    struct stat st {};
    bool exists = stat(path_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        throw runtime_error(path_ + ": cannot create the file: " + errno_text());
    if (exists && S_ISDIR(st.st_mode)) throw runtime_error(path_ + ": is a directory");
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or FIFO: written in place; there is nothing to replace.
        target_ = path_;
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throw runtime_error(path_ + ": cannot open: " + errno_text());
        return;
    }
    target_ = follow_links(path_);
    if (exists) {
        char *real = realpath(path_.c_str(), nullptr);
        if (real) target_ = real;
        std::free(real);
    }
    fs::path target(target_);
    std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..") throw usage_error(path_ + ": not a file name");

    if (exists && policy_.noClobber)
        throw runtime_error(path_ + ": exists; not replaced (--no-clobber)");
    if (exists && !policy_.force &&
        ((st.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0))
        throw runtime_error(path_ + ": is read-only; not replaced (--force replaces it)");

    fs::path folder = target.parent_path();
    std::string pattern =
        ((folder.empty() ? fs::path(".") : folder) / ("." + name + ".tmp-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    {
        std::lock_guard<std::mutex> lock(pending().mutex);
        fd_ = mkostemp(buffer.data(), O_CLOEXEC);
        if (fd_ < 0) throw runtime_error(path_ + ": cannot create the file: " + errno_text());
        add_pending(buffer.data(), fd_);
        tempPath_ = buffer.data();
    }
    if (exists) {
        // The replacement keeps what the file was: its mode and, where allowed, its owner.
        if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Only root may give a file away; another user's file becomes theirs.
        }
        fchmod(fd_, st.st_mode & 07777);
    } else {
        // mkostemp makes the file private; give it the mode a plain new file would get.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, static_cast<mode_t>(0666 & ~mask));
    }
}

OutputFile::~OutputFile() {
    if (fd_ >= 0 && fd_ != STDOUT_FILENO) close(fd_);
    if (!committed_ && !tempPath_.empty()) {
        std::lock_guard<std::mutex> lock(pending().mutex);
        unlink(tempPath_.c_str());
        pending().paths.erase(tempPath_);
    }
}

void OutputFile::write_all(const void *data, size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) broken_pipe();
        if (n <= 0) {
            std::string where = is_stdout() ? std::string("standard output") : path_;
            throw runtime_error(where + ": write failed: " + errno_text());
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

void OutputFile::commit() {
    if (committed_) return;
    if (!atomic()) {
        // In place: a device or FIFO has nothing to sync; standard output stays open.
        committed_ = true;
        if (is_stdout()) return;
        int fd = fd_;
        fd_ = -1;
        if (close(fd) != 0) throw runtime_error(path_ + ": write failed: " + errno_text());
        return;
    }
    if (fsync(fd_) != 0 && errno != EINVAL && errno != EROFS)
        throw runtime_error(path_ + ": write failed: " + errno_text());
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) throw runtime_error(path_ + ": write failed: " + errno_text());
    std::unique_lock<std::mutex> lock = lock_for_commit();
    if (policy_.noClobber) {
        // link() fails where rename() would replace a file that appeared meanwhile.
        if (link(tempPath_.c_str(), target_.c_str()) != 0)
            throw runtime_error(path_ + (errno == EEXIST ? ": exists; not replaced (--no-clobber)"
                                                         : ": cannot create the file: " +
                                                               errno_text()));
        unlink(tempPath_.c_str());
    } else if (rename(tempPath_.c_str(), target_.c_str()) != 0) {
        throw runtime_error(path_ + ": cannot replace the file: " + errno_text());
    }
    committed_ = true;
    pending().paths.erase(tempPath_);
}

void install_interrupt_cleanup() {
    Pending &p = pending();
    sigset_t taken;
    sigemptyset(&taken);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the parent left ignored (nohup, a script's background job) stays ignored.
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaddset(&taken, sig);
    }
    struct sigaction old {};
    p.pipeDefault = sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler != SIG_IGN;
    // Writes past a broken pipe or the file size limit fail (EPIPE, EFBIG) instead of ending
    // the run on the spot, so the temporaries are removed and the failure is said.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    // The waiting thread only unlinks and raises: a small stack keeps the tool's address space
    // for its work (a default thread stack is 8 MB, an eighth of a 64 MB limit).
    static sigset_t waited;
    waited = taken;
    p.taken = taken;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t waiter;
    int made = pthread_create(&waiter, &attr, [](void *) -> void * {
        for (;;) {
            int sig = 0;
            if (sigwait(&waited, &sig) != 0) continue;
            pending().signalled.store(sig);
            remove_pending_and_die(sig);
        }
    }, nullptr);
    pthread_attr_destroy(&attr);
    // Without the thread the signals keep their default action, unblocked.
    if (made != 0) pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
}

void broken_pipe() {
    if (pending().pipeDefault) remove_pending_and_die(SIGPIPE);
}

bool stdout_is_input(const std::string &input) {
    struct stat out {}, in {};
    if (fstat(STDOUT_FILENO, &out) != 0 || !S_ISREG(out.st_mode)) return false;
    int got = input == "-" ? fstat(STDIN_FILENO, &in) : stat(input.c_str(), &in);
    return got == 0 && S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

bool same_file(const std::string &a, const std::string &b) {
    namespace fs = std::filesystem;
    if (a == "-" || b == "-") return false;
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
