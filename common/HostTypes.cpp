#include "common/HostTypes.h"

#include <cstring>

namespace oxbel {

// A refusal's reason is the reply it gives.
std::string HostResult::reason() const {
  return error_ != nullptr ? error_->text : std::strerror(code_);
}

}  // namespace oxbel
