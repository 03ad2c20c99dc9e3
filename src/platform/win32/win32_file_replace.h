// Replacing the content of the host's file so that it is never left half written, on Windows.
#pragma once

#include <string>

#include "settings/xml_dom.h"

namespace k7v::platform {

// The file a save is to replace, as found before its new content is made.
struct ReplaceTarget {
    std::wstring path;         // the file itself, once symbolic links and junctions are followed
    bool exists = false;       // a file or folder is there
    bool throughLink = false;  // a link whose file could not be found: it is written through the link
};

// Finds the file that the full path `path` names. WriteFailed for a folder, ReadOnly for a
// read-only file (ReplaceFileW would replace it all the same), Saved when it may be replaced.
settings::XmlSaveResult FindReplaceTarget(const std::wstring& path, ReplaceTarget& target);

// Makes `bytes` the content of the target. The content goes to a temporary file beside the target
// that then replaces it, keeping the file's attributes and security settings; where no temporary
// file can be made there, the target is written in place and, should that fail, its old content is
// written back. A failed system call leaves its error for GetLastError.
settings::XmlSaveResult ReplaceFileContent(const ReplaceTarget& target, const std::string& bytes);

}  // namespace k7v::platform
