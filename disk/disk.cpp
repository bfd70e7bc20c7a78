#include "disk/disk.h"

namespace korvane {

// Stand-ins until the disk drive arrives: a controller that answers 0x80 and takes nothing.
void fdc_reset(Machine& m) { m.fdc = FloppyController{}; }
uint8_t fdc_read_status(Machine& m) { return m.fdc.msr; }
uint8_t fdc_read_data(Machine&) { return 0xFF; }
void fdc_write_data(Machine&, uint8_t) {}
void insert_disk(Machine&) {}
bool insert_disk_file(Machine&, const std::string&) { return false; }
void close_disk(Machine&) {}
bool disk_inserted(const Machine& m) { return m.disk.file != nullptr; }
bool write_blank_disk(const std::string&, std::string& error) {
    error = "blank disks are not available yet";
    return false;
}

} // namespace korvane
