#include "platform/win32/win32_file_replace.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/win32_compat.h"

namespace k7v::platform {
namespace {

using settings::XmlSaveResult;

// The file a path names once symbolic links and junctions are followed, so that a save replaces
// the file and keeps the link. A path that names no file yet is its own target. `followed` is
// false where the system could not say: Windows XP has no GetFinalPathNameByHandleW, and no
// symbolic links to files either.
std::wstring FinalPath(const std::wstring& path, bool& followed)
{
    followed = true;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD length = compat::FinalPathName(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = compat::FinalPathName(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (length == 0 || length >= final.size()) {
        followed = false;
        return path;
    }
    final.resize(length);
    return final;
}

bool WriteAll(HANDLE file, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool Rewrite(HANDLE file, const std::string& bytes)
{
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 && WriteAll(file, bytes) && SetEndOfFile(file) &&
           FlushFileBuffers(file);
}

// Writes the file itself, where no temporary file can be made beside it. The old content is read
// first, so that a write that fails part-way (a full disk, a quota) can put it back.
XmlSaveResult WriteInPlace(const std::wstring& target, bool exists, const std::string& bytes)
{
    if (!exists) {
        HANDLE file =
            CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return XmlSaveResult::WriteFailed;
        bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
        CloseHandle(file);
        if (!ok) DeleteFileW(target.c_str());
        return ok ? XmlSaveResult::Saved : XmlSaveResult::WriteFailed;
    }
    HANDLE file = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return XmlSaveResult::WriteFailed;
    std::string old;
    char buffer[8192];
    DWORD got = 0;
    bool read = true;
    while ((read = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0) && got > 0) old.append(buffer, got);
    bool ok = read && Rewrite(file, bytes);
    if (read && !ok) Rewrite(file, old);
    CloseHandle(file);
    return ok ? XmlSaveResult::Saved : XmlSaveResult::WriteFailed;
}

}  // namespace

XmlSaveResult FindReplaceTarget(const std::wstring& path, ReplaceTarget& target)
{
    bool followed = true;
    target.path = FinalPath(path, followed);
    DWORD attributes = GetFileAttributesW(target.path.c_str());
    target.exists = attributes != INVALID_FILE_ATTRIBUTES;
    // A link whose file could not be found: replacing the name would put a plain file in the
    // link's place, so the file is written through the link instead.
    target.throughLink = !followed && target.exists && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (target.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return XmlSaveResult::WriteFailed;
    if (target.exists && (attributes & FILE_ATTRIBUTE_READONLY)) return XmlSaveResult::ReadOnly;
    return XmlSaveResult::Saved;
}

XmlSaveResult ReplaceFileContent(const ReplaceTarget& replace, const std::string& bytes)
{
    const std::wstring& target = replace.path;
    const bool exists = replace.exists;
    if (replace.throughLink) return WriteInPlace(target, exists, bytes);

    // The temporary file sits beside the target, so that the target is replaced in one step.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = target + L".k7v" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    // A folder that refuses new files, or a name too long for the temporary one, still lets the
    // file itself be written.
    if (file == INVALID_HANDLE_VALUE) return WriteInPlace(target, exists, bytes);
    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    CloseHandle(file);
    if (ok && exists) {
        // ReplaceFileW keeps the host file's attributes and security settings.
        if (ReplaceFileW(target.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
            return XmlSaveResult::Saved;
        }
        // Without a backup name this error means the old profile is already gone and the new
        // content is still in the temporary file: it must reach the profile's name, not be deleted.
        if (GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            return MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       ? XmlSaveResult::Saved
                       : XmlSaveResult::WriteFailed;
        }
        ok = false;
    } else if (ok) {
        ok = MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    if (!ok) DeleteFileW(temp.c_str());
    return ok ? XmlSaveResult::Saved : XmlSaveResult::WriteFailed;
}

}  // namespace k7v::platform
