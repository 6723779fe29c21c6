// The program-wide settings: built-in defaults, overwritten by the configuration file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/LinkSettings.h"
#include "server/ServerSettings.h"

namespace oxbel {

// The link's own settings (device, port base, timeout), the server's, and the program's.
struct ProgramSettings : LinkSettings, ServerSettings {
  // Every link, one per LinkDevice line, in the order of the lines; none given means the one
  // link of linkDevice.
  std::vector<std::string> linkDevices;
  // "off", "on" (to the console) or the path of the file the request log is appended to.
  std::string logRequests = "off";
  // The web console's address, HOST:PORT as the configuration gives it; empty when it is off.
  std::string webConsole;
  // The secret a browser must give before the web console answers it; empty for none (loopback
  // only). Never printed.
  std::string webToken;
  // The origins of proxies that serve the web console under names of their own
  // ("https://bbc.example.org"), one per WebOrigin line.
  std::vector<std::string> webOrigins;
};

}  // namespace oxbel
