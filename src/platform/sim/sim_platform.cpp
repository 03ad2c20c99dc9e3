#include "platform/sim/sim_platform.h"

#ifdef _WIN32
#include "platform/win32/win32_xml.h"
#else
#include "platform/posix/pugi_xml.h"
#endif

namespace k7v::platform {

std::unique_ptr<device::HidPort> SimPlatform::CreateHidPort()
{
    return bus_.CreatePort();
}

std::unique_ptr<device::WindowPort> SimPlatform::CreateWindowPort()
{
    return std::make_unique<SimWindowPort>(&window_, windowCreateFails);
}

// A Windows build of the simulated host keeps its profile on the system's XML DOM service, as the
// plug-in does.
std::unique_ptr<settings::XmlDocument> SimPlatform::CreateXmlDocument()
{
#ifdef _WIN32
    return CreateWin32XmlDocument();
#else
    return CreatePugiXmlDocument();
#endif
}

}  // namespace k7v::platform
