#include "platform/posix/file_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace k7v::platform {

namespace {

using settings::XmlSaveResult;

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::string& data)
{
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

bool Rewrite(int fd, const std::string& bytes)
{
    return ::lseek(fd, 0, SEEK_SET) == 0 && WriteAll(fd, bytes.data(), bytes.size()) &&
           ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
}

std::string FolderOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file a location names once every symbolic link is followed. A link whose target is missing
// yields the target's name, so the link stays a link when the file is created.
bool FinalPath(const std::string& location, std::string& target)
{
    target = location;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat state;
        if (::lstat(target.c_str(), &state) != 0) return errno == ENOENT;
        if (!S_ISLNK(state.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t length = ::readlink(target.c_str(), link, sizeof link - 1);
        if (length <= 0) return false;
        std::string next(link, static_cast<std::size_t>(length));
        target = next[0] == '/' ? next : FolderOf(target) + "/" + next;
    }
    return false;  // a loop of links
}

// Root may write any file: the permission bits alone say that the host made it read-only.
bool IsReadOnly(const std::string& path, const struct stat& state)
{
    return (state.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// Writes the file itself. The old content is read first, so that a write that fails part-way
// (a full disk, a quota) can put it back.
XmlSaveResult WriteInPlace(const std::string& target, bool exists, const std::string& bytes)
{
    if (!exists) {
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return XmlSaveResult::WriteFailed;
        bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok) ::unlink(target.c_str());
        return ok ? XmlSaveResult::Saved : XmlSaveResult::WriteFailed;
    }
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return XmlSaveResult::WriteFailed;
    std::string old;
    if (!ReadAll(fd, old)) {
        ::close(fd);
        return XmlSaveResult::WriteFailed;
    }
    bool ok = Rewrite(fd, bytes);
    if (!ok) Rewrite(fd, old);
    ok = ::close(fd) == 0 && ok;
    return ok ? XmlSaveResult::Saved : XmlSaveResult::WriteFailed;
}

}  // namespace

XmlSaveResult ReplaceFileContent(const std::string& location, const std::string& bytes)
{
    if (location.empty()) return XmlSaveResult::NoLocation;
    std::string target;
    if (!FinalPath(location, target)) return XmlSaveResult::WriteFailed;

    struct stat oldState;
    bool exists = ::stat(target.c_str(), &oldState) == 0;
    if (exists && !S_ISREG(oldState.st_mode)) return XmlSaveResult::WriteFailed;
    if (exists && IsReadOnly(target, oldState)) return XmlSaveResult::ReadOnly;

    // The temporary file sits beside the target so that rename() replaces it in one step.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    // A folder that refuses new files, or a name too long for the temporary one, still lets the
    // file itself be written.
    if (fd < 0) return WriteInPlace(target, exists, bytes);

    // The host's file keeps its permissions and, where allowed, its owner.
    bool ok = !exists || ::fchmod(fd, oldState.st_mode & 07777) == 0;
    if (exists && ::fchown(fd, oldState.st_uid, oldState.st_gid) != 0) {
        // Only root may give a file away; anyone else's new file is theirs already.
    }
    ok = ok && WriteAll(fd, bytes.data(), bytes.size());
    // fsync() before rename(): otherwise a crash may leave the renamed file without its content.
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return XmlSaveResult::WriteFailed;
    }

    // Makes the rename itself durable; the file is already whole either way.
    int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return XmlSaveResult::Saved;
}

}  // namespace k7v::platform
