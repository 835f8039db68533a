// Installing a verified package and starting the installed program. The package reaches an installer only through
// a file this process created itself (O_EXCL): beside the AppImage for the rename, or in a private folder for dpkg.
#include "updater_settings.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

// POSIX leaves this declaration to the program. It hands our environment on to pkexec.
extern char** environ;

namespace fw {

namespace {

// Reads errno, so it has to be called straight after the failing call, before anything else can
// change it.
[[noreturn]] void install_failed(std::string_view what) {
    throw UpdaterError("install failed: " + std::string(what) + ": " + std::strerror(errno));
}

// Writes all of `bytes` and flushes them to the disk.
bool write_all(int fd, std::string_view bytes) {
    // write() may take only part of the bytes, so the loop goes on with the rest. A signal that
    // arrives before anything was written only causes another attempt.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(fd) == 0;
}

// A file this process made and removes again unless it is kept.
class OwnFile {
public:
    explicit OwnFile(std::string path) : path_(std::move(path)) {}
    // Also runs when an exception leaves the installing function, so a half-written file does not
    // stay behind.
    ~OwnFile() {
        if (!kept_) ::unlink(path_.c_str());
    }
    OwnFile(const OwnFile&) = delete;
    OwnFile& operator=(const OwnFile&) = delete;
    const std::string& path() const { return path_; }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool kept_ = false;
};

// rmdir removes only an empty folder, so whatever was put inside has to be gone before this object
// is destroyed.
class OwnFolder {
public:
    explicit OwnFolder(std::string path) : path_(std::move(path)) {}
    ~OwnFolder() { ::rmdir(path_.c_str()); }
    OwnFolder(const OwnFolder&) = delete;
    OwnFolder& operator=(const OwnFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Owns one file descriptor; a negative one means there is none. close() resets it to -1, so the
// destructor does not close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting whether the last writes reached the file.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// The new AppImage is written beside the old one and renamed over it, so the path always names a whole program.
void replace_appimage(const std::filesystem::path& appimage, std::string_view package) {
    std::error_code error;
    // Resolves symbolic links, so the rename replaces the program itself and not a link to it.
    auto target = std::filesystem::canonical(appimage, error);
    if (error) throw UpdaterError("install failed: the AppImage is not there");
    // For /opt/App.AppImage this gives /opt/.App.AppImage.update-XXXXXX. The file must lie in the
    // same folder because rename cannot cross file systems. mkostemp then writes the real ending
    // into the pattern, which is why OwnFile takes it only afterwards.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) install_failed("cannot create the new AppImage");
    OwnFile staged(pattern);
    // mkostemp creates the file for its owner alone and not executable, hence the fchmod. All
    // errors of writing, flushing and closing have to show here, while the old AppImage is still
    // in place.
    if (!write_all(fd.get(), package) || ::fchmod(fd.get(), 0755) != 0 || !fd.close()) {
        install_failed("cannot write the new AppImage");
    }
    if (::rename(staged.path().c_str(), target.c_str()) != 0) install_failed("cannot replace the AppImage");
    // The staged name no longer exists after the rename, so there is nothing left to remove.
    staged.keep();
}

std::filesystem::path private_base() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime && *runtime && std::filesystem::is_directory(runtime, error)) return runtime;
    return std::filesystem::temp_directory_path();
}

void install_debian_package(std::string_view package) {
    std::string pattern = (private_base() / "update-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) install_failed("cannot create a private folder");  // mode 0700
    // Declared before the file so that it is destroyed after it: the folder must be empty by then.
    OwnFolder folder(pattern);
    const std::string path = folder.path() + "/package.deb";
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.get() < 0) install_failed("cannot create the package file");
    OwnFile file(path);
    if (!write_all(fd.get(), package) || !fd.close()) install_failed("cannot write the package file");

    // The arguments go to pkexec as they are, with no shell in between, so the path needs no
    // quoting.
    const char* const argv[] = {"pkexec", "dpkg", "-i", path.c_str(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "pkexec", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (spawned != 0) {
        // posix_spawnp returns its error code instead of setting errno, where install_failed looks
        // for it.
        errno = spawned;
        install_failed("cannot run pkexec");
    }
    int status = 0;
    // Blocks until pkexec has ended. The package file must exist that long, and it is removed only
    // when this function returns.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) install_failed("cannot wait for the package installer");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // An installer killed by a signal is reported the way shells do it: signal 9 gives 137.
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        throw UpdaterError("install failed: the package installer ended with status " + std::to_string(code));
    }
}

}  // namespace

// A non-empty AppImage path decides alone. Otherwise an executable below /usr/ on a system with a
// dpkg database counts as a Debian package, and anything else as unsupported.
Installation detect_installation(const char* appimage, const std::filesystem::path& executable,
                                 std::vector<std::string> args) {
    if (appimage && *appimage) return {InstallKind::AppImage, appimage, std::move(args)};
    std::error_code error;
    const bool packaged = executable.string().starts_with("/usr/") &&
                          std::filesystem::exists("/var/lib/dpkg/status", error);
    return {packaged ? InstallKind::DebianPackage : InstallKind::Unsupported, executable, std::move(args)};
}

void install_package(const Installation& installation, std::string_view package) {
    switch (installation.kind) {
    case InstallKind::AppImage: return replace_appimage(installation.program, package);
    case InstallKind::DebianPackage: return install_debian_package(package);
    case InstallKind::Unsupported: break;
    }
    throw UpdaterError("unsupported installation kind");
}

// Replaces the running process with the installed program, so on success this does not return and
// no destructors run. Whatever must be wound up belongs in the before_exit hook, which has already
// run if execv then fails and this throws.
void Update::restart() const {
    const auto& settings = *parts_->settings;
    if (settings.before_exit) settings.before_exit();
    const auto program = settings.installation.program.string();
    // A copy, because execv wants writable strings. It must stay alive and unchanged while argv
    // points into it.
    std::vector<std::string> args = settings.installation.args;
    if (args.empty()) args.push_back(program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    throw UpdaterError("restart failed: " + std::string(std::strerror(errno)));
}

}  // namespace fw
