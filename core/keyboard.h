#pragma once
// The Spectrum keyboard matrix, fed by the host's key events (Windows virtual-key codes).
//
// Eight half-rows of five keys; the ULA port read ANDs together the rows whose address
// line A8 + row is low. Bit 0 is the key at the outer end of the half-row.
//
//   row  port     bit 0       bit 1         bit 2  bit 3  bit 4
//   0    0xFEFE   CAPS SHIFT  Z             X      C      V
//   1    0xFDFE   A           S             D      F      G
//   2    0xFBFE   Q           W             E      R      T
//   3    0xF7FE   1           2             3      4      5
//   4    0xEFFE   0           9             8      7      6
//   5    0xDFFE   P           O             I      U      Y
//   6    0xBFFE   ENTER       L             K      J      H
//   7    0x7FFE   SPACE       SYMBOL SHIFT  M      N      B

#include <cstdint>

#include "core/machine.h"

namespace korvane {

// Host virtual-key codes of the Spectrum keys that are not a letter or digit (those are
// their ASCII capitals and digits).
inline constexpr uint8_t kVkShift = 0x10;    // CAPS SHIFT
inline constexpr uint8_t kVkControl = 0x11;  // SYMBOL SHIFT
inline constexpr uint8_t kVkReturn = 0x0D;   // ENTER
inline constexpr uint8_t kVkSpace = 0x20;    // SPACE

// Composite host keys: each presses two Spectrum keys.
inline constexpr uint8_t kVkBackspace = 0x08;
inline constexpr uint8_t kVkLeft = 0x25;
inline constexpr uint8_t kVkUp = 0x26;
inline constexpr uint8_t kVkRight = 0x27;
inline constexpr uint8_t kVkDown = 0x28;
inline constexpr uint8_t kVkSemicolon = 0xBA;
inline constexpr uint8_t kVkEquals = 0xBB;
inline constexpr uint8_t kVkComma = 0xBC;
inline constexpr uint8_t kVkMinus = 0xBD;
inline constexpr uint8_t kVkFullStop = 0xBE;
inline constexpr uint8_t kVkSlash = 0xBF;

// One Spectrum key: the host key that presses it and its place in the matrix.
struct KeyTableEntry {
    uint8_t vk;
    uint8_t bit;
    uint8_t row;
};

// The 40 Spectrum keys, ended by an entry with key code 0.
extern const KeyTableEntry key_table[41];

// Press (down) or release (up) the Spectrum key or keys of a host key; keys with no
// Spectrum key do nothing.
void key_down(Machine& m, uint8_t vk);
void key_up(Machine& m, uint8_t vk);
// Every key released and the Kempston joystick idle.
void release_all_keys(Machine& m);

} // namespace korvane
