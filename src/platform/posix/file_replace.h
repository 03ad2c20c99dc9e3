// Replacing the content of the host's file so that it is never left half written.
#pragma once

#include <string>

#include "settings/xml_dom.h"

namespace k7v::platform {

// Makes `bytes` the content of the file at `location`. A symbolic link is followed, so the file it
// names gets the content and the link stays. A read-only file is left alone. The content goes to a
// temporary file beside the target that then replaces it; where no temporary file can be made
// there, the target is written in place and, should that fail, its old content is written back.
settings::XmlSaveResult ReplaceFileContent(const std::string& location, const std::string& bytes);

}  // namespace k7v::platform
