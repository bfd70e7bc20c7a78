#pragma once
// The +3 floppy disk controller (ports 0x2FFD and 0x3FFD) and the DSK image in its drive.

#include <cstdint>
#include <string>

#include "core/machine.h"

namespace korvane {

void fdc_reset(Machine& m);
uint8_t fdc_read_status(Machine& m);
uint8_t fdc_read_data(Machine& m);
void fdc_write_data(Machine& m, uint8_t value);

void insert_disk(Machine& m);  // the "Insert disk" command
// Inserts the named image the way the menu command does once a name is chosen.
// False (with the disk error shown) when the image is refused.
bool insert_disk_file(Machine& m, const std::string& path);
void close_disk(Machine& m);
bool disk_inserted(const Machine& m);

// Writes a blank standard +3 image (40 tracks, one side, 9 sectors of 512 bytes numbered 1-9,
// filler 0xE5); refuses to overwrite an existing file. On failure error says why.
bool write_blank_disk(const std::string& path, std::string& error);

} // namespace korvane
