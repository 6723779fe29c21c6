#include "common/HostTypes.h"

#include <cstring>

namespace oxbel {

// A refusal's reason is the reply it gives. The system's text for kNotRegularFile names the
// socket's case only.
std::string HostResult::reason() const {
  if (error_ != nullptr) return error_->text;
  return code_ == kNotRegularFile ? "not a regular file" : std::strerror(code_);
}

}  // namespace oxbel
