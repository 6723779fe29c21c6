#include "tests/kit6502/UserVia.h"

namespace oxbel::kit {

void UserVia::portBAccessed() {
  // CB2's flag is cleared too, unless CB2 is an input in its independent interrupt modes.
  uint8_t mode = cb2Mode();
  bool independent = mode == 1 || mode == 3;
  ifr_ &= static_cast<uint8_t>(~(kFlagCb1 | (independent ? 0 : kFlagCb2)));
}

uint8_t UserVia::read(uint8_t reg, uint8_t pins) {
  switch (reg & 0x0F) {
    case kOrb:
      portBAccessed();
      return static_cast<uint8_t>((orb_ & ddrb_) | (pins & ~ddrb_));
    case kDdrb:
      return ddrb_;
    case kPcr:
      return pcr_;
    case kIfr:
      return static_cast<uint8_t>(ifr_ | (irq() ? 0x80 : 0));
    case kIer:
      return static_cast<uint8_t>(ier_ | 0x80);
    default:
      return other_[reg & 0x0F];
  }
}

void UserVia::write(uint8_t reg, uint8_t value) {
  switch (reg & 0x0F) {
    case kOrb:
      orb_ = value;
      portBAccessed();
      // Handshake mode: CB2 low until CB1's next active edge. Pulse mode lasts one cycle,
      // shorter than anything the far end can see, so it is not modelled.
      if (cb2Mode() == 4) cb2Level_ = false;
      return;
    case kDdrb:
      ddrb_ = value;
      return;
    case kPcr:
      pcr_ = value;
      if (cb2Mode() >= 6) cb2Level_ = (value & 0x20) != 0;
      return;
    case kIfr:
      ifr_ &= static_cast<uint8_t>(~(value & 0x7F));
      return;
    case kIer:
      if (value & 0x80)
        ier_ |= static_cast<uint8_t>(value & 0x7F);
      else
        ier_ &= static_cast<uint8_t>(~value);
      return;
    default:
      other_[reg & 0x0F] = value;
      return;
  }
}

void UserVia::setCb1(bool high) {
  if (high == cb1_) return;
  cb1_ = high;
  bool positiveEdge = (pcr_ & 0x10) != 0;
  if (high != positiveEdge) return;
  ifr_ |= kFlagCb1;
  if (cb2Mode() == 4) cb2Level_ = true;
}

bool UserVia::cb2High() const {
  switch (cb2Mode()) {
    case 4:
    case 6:
    case 7:
      return cb2Level_;
    default:
      // Pulse mode between pulses, and the input modes (pulled up at the far end).
      return true;
  }
}

}  // namespace oxbel::kit
