// Opening the link device that the settings name.
#pragma once

#include <memory>
#include <string>

#include "link/Link.h"
#include "link/LinkSettings.h"

namespace oxbel {

// Opens the link device of settings.linkDevice. Null when it cannot be opened, with error
// naming the device and the system's reason; the program reports it and ends.
std::unique_ptr<Link> openLink(const LinkSettings& settings, std::string& error);

// A link that touches nothing: used when nothing is served ("-x").
std::unique_ptr<Link> makeIdleLink();

}  // namespace oxbel
