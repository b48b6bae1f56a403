// Values of the unit identity that the hardware maker decides, each with the
// reason for the value chosen here.
#pragma once

#include <stdint.h>

namespace unit_choices {

// The organisation prefix in EEPROM bytes 0..2. A locally administered
// prefix (bit 1 of the first byte set): it belongs to no registered maker,
// so no real unit's address can be mistaken for one of these.
constexpr uint8_t kMacPrefix[3] = {0x02, 0xB5, 0x00};

// Family code (EEPROM byte 17) and model codes (byte 18): capital letters,
// one family letter per product line, readable in the serial number.
constexpr char kFamilyKQ500 = 'K';
constexpr char kModelKQ500 = 'A';
constexpr char kModelKQ520 = 'B';

constexpr char kFamilyGK600 = 'G';
constexpr char kModelGK650 = 'A';
constexpr char kModelGK650s = 'B';
constexpr char kModelGK680 = 'C';
constexpr char kModelGK680s = 'D';
constexpr char kModelGK680D3 = 'E';
constexpr char kModelGK680D3s = 'F';

constexpr char kFamilyLM700 = 'L';
// LM700 and LM750 share their two codes; bit 1 of byte 74 tells them apart.
constexpr char kModelLM700a = 'A';
constexpr char kModelLM700b = 'B';
constexpr char kModelLM700m[2] = {'M', 'N'};
constexpr char kModelLM780[2] = {'P', 'Q'};
constexpr char kModelLM790[2] = {'R', 'S'};
constexpr int kLM750Byte = 74;
constexpr uint8_t kLM750Bit = 0x02;

constexpr int kRegionalByte = 80;

// The regional distributor's contacts that replace the support strings of a
// regional unit. Reserved example names (RFC 2606, and a number of the
// fictional 555-01xx range), as no distributor is named here.
constexpr const char* kRegionalSupportUrl = "http://support.example.net/";
constexpr const char* kRegionalSupportLine = "+1 202 555 0100";

// The default Bluetooth pass key, a setting of the unit's configuration:
// the common default of devices without a keypad.
constexpr const char* kDefaultBthPassKey = "0000";

}  // namespace unit_choices
