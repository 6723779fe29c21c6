// The console's pages, styles, scripts and icons, compiled into the program from web/assets/.
#pragma once

#include <cstddef>
#include <string>

namespace oxbel::web {

struct Asset {
  const char* name;  // the file name in web/assets/
  const char* type;  // the media type it is served as
  const unsigned char* data;
  size_t size;
  std::string text() const { return std::string(reinterpret_cast<const char*>(data), size); }
};

// The asset of that name; an empty one of type text/plain when there is none.
const Asset& asset(const std::string& name);

}  // namespace oxbel::web
