// Opening the link device that the settings name.
#pragma once

#include <memory>

#include "app/Settings.h"
#include "link/Link.h"

namespace oxbel {

// Opens the link device of settings.linkDevice. A device that cannot be opened is a fatal
// error naming the device and the system's reason.
std::unique_ptr<Link> openLink(const ProgramSettings& settings);

// A link that touches nothing: used when nothing is served ("-x").
std::unique_ptr<Link> makeIdleLink();

}  // namespace oxbel
