// CB500UnitOptions: which unit the agent runs on. At the daemon's start it
// loads, or builds once per boot, the 1024-byte about record
// "/tmp/var/lib/about.bin": vendor strings, build date, root file system
// version and the unit's 256-byte EEPROM definition (read over i2c, with a
// hex cache in /tmp so the EEPROM is read at most once per boot). The model
// predicates answer from the EEPROM's family and model codes; the Ethernet
// port set-up asks them for the PHY address.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct stIPC_about_setting {
    char support_url[128];
    char service_number[64];
    char vendor[64];
    char ver_rootfs[64];
    char version[64];
    int32_t build_date;
    char serial_number[64];
    char cpupca_barcode[64];
    uint8_t mac_address[8];
    int32_t eprom_size;
    uint8_t eprom_data[256];
    uint8_t hw0_version[16];
    uint8_t hw1_version[16];
    uint8_t resv_buffer[208];
};
static_assert(sizeof(stIPC_about_setting) == 1024);
static_assert(offsetof(stIPC_about_setting, service_number) == 128);
static_assert(offsetof(stIPC_about_setting, vendor) == 192);
static_assert(offsetof(stIPC_about_setting, ver_rootfs) == 256);
static_assert(offsetof(stIPC_about_setting, version) == 320);
static_assert(offsetof(stIPC_about_setting, build_date) == 384);
static_assert(offsetof(stIPC_about_setting, serial_number) == 388);
static_assert(offsetof(stIPC_about_setting, cpupca_barcode) == 452);
static_assert(offsetof(stIPC_about_setting, mac_address) == 516);
static_assert(offsetof(stIPC_about_setting, eprom_size) == 524);
static_assert(offsetof(stIPC_about_setting, eprom_data) == 528);
static_assert(offsetof(stIPC_about_setting, hw0_version) == 784);
static_assert(offsetof(stIPC_about_setting, hw1_version) == 800);
static_assert(offsetof(stIPC_about_setting, resv_buffer) == 816);

class CB500UnitOptions {
public:
    CB500UnitOptions();
    virtual ~CB500UnitOptions();
    virtual int init(const void* about);
    virtual int getOptPath_BuildInfo(char* path);
    virtual int getOptPath_VendorInfo(char* path);

    // Loads or builds the about record. 0.
    int selfInit(const void* eprom_data = nullptr);
    const stIPC_about_setting* getB500About() const { return m_bB500About ? &m_stB500About : nullptr; }
    const uint8_t* getEpromDefs() const { return m_bB500About ? m_stB500About.eprom_data : nullptr; }

    int isKQ500Board() const;
    int isKQ520Board() const;
    int isKQ500Series() const;
    int isLM700Board() const;
    int isLM700mBoard() const;
    int isLM750Board() const;
    int isLM780Board() const;
    int isLM790Board() const;
    int isLM700Series() const;
    int isGK650Board() const;
    int isGK650sBoard() const;
    int isGK680Board() const;
    int isGK680sBoard() const;
    int isGK680D3Board() const;
    int isGK680D3sBoard() const;
    int isGK600Series() const;
    int isB500Series() const;
    int isB700Series() const { return 0; }
    int isRussianVersion() const;
    const char* getUnitTypeStr(char* out) const;
    int getBthDevDefs(char* name, char* pass) const;

    // The readers of the text inputs, alone (for tests and fuzzing).
    static void parseBuildInfo(const char* text, size_t len, stIPC_about_setting* about);
    static void parseVendorInfo(const char* text, size_t len, stIPC_about_setting* about);
    static void parseVersion(const char* text, size_t len, stIPC_about_setting* about);

    static int& B500OPT_DBGLEVEL;

protected:
    bool codes(char family, char model) const;

    int m_bB500About;
    stIPC_about_setting m_stB500About;
};

// EEPROM access (the definition's bytes over i2c) and its hex cache.
int eeprom_open();
void eeprom_close();
int eeprom_read_byte(unsigned addr, unsigned char* byte);
int eeprom_read_buf(unsigned start, unsigned len, unsigned char* buf);
uint16_t __b500_buff_csum(const void* buf, int size);
int __b500_eprom2hexfile(int trymax);
int b500_eprom_tryread(void* def, int trymax);
// Parses hex cache text into def (256 bytes, cleared first); the bytes found.
int b500_eprom_parsehex(const char* text, size_t len, uint8_t* def);
void _eprom_readdbg_open();
void _eprom_readdbg(const char* line);
void _eprom_readdbg_close();
