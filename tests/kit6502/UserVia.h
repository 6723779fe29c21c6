// The part of a 6522 VIA that the BBC's user port cable uses: port B with its data direction
// register, the CB1 input and the CB2 output as the peripheral control register sets them, and
// the interrupt flag and enable registers. The other registers are kept but do nothing.
//
// Port B reads, for each bit, the output register where the bit is an output and the line's
// level where it is an input. An access to port B clears the CB1 and CB2 flags; a write also
// starts CB2's handshake or pulse when the PCR asks for one (a read does not: port B has no
// read handshake). CB2 as an output has one level: the manual modes set it, the handshake mode
// pulls it low on a write of port B and raises it on CB1's active edge, and entering the
// handshake mode keeps the level it had.
#pragma once

#include <cstdint>

namespace oxbel::kit {

class UserVia {
 public:
  static constexpr uint8_t kOrb = 0x0;
  static constexpr uint8_t kDdrb = 0x2;
  static constexpr uint8_t kPcr = 0xC;
  static constexpr uint8_t kIfr = 0xD;
  static constexpr uint8_t kIer = 0xE;
  static constexpr uint8_t kFlagCb1 = 0x10;
  static constexpr uint8_t kFlagCb2 = 0x08;

  // pins: the port B lines' levels as the far end leaves them (inputs read these).
  uint8_t read(uint8_t reg, uint8_t pins);
  void write(uint8_t reg, uint8_t value);

  // The CB1 line's level; an active edge sets the CB1 flag (and raises CB2 in handshake mode).
  void setCb1(bool high);
  // CB2's level as the far end sees it: an input, or a pulse ended, reads as pulled up.
  bool cb2High() const;
  // The bits the VIA drives on port B, and their values.
  uint8_t drivenBits() const { return ddrb_; }
  uint8_t outputs() const { return orb_; }
  bool irq() const { return (ifr_ & ier_ & 0x7F) != 0; }

 private:
  uint8_t cb2Mode() const { return pcr_ >> 5; }
  void portBAccessed();

  uint8_t orb_ = 0;
  uint8_t ddrb_ = 0;
  uint8_t pcr_ = 0;
  uint8_t ifr_ = 0;
  uint8_t ier_ = 0;
  uint8_t other_[16] = {};
  bool cb1_ = true;
  // CB2's output level (while it is an output).
  bool cb2Level_ = true;
};

}  // namespace oxbel::kit
