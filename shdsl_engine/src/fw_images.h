// The two chip firmware images built into the program. The build generates
// them with tools/mkfw (ldsp_fw.cpp, idc_fw.cpp); the driver only cuts them
// into blocks and reads their trailer words.
#ifndef FW_IMAGES_H
#define FW_IMAGES_H

#define CHIP_USE_DEFAULT_FW 1

extern const unsigned char fw_ldsp_data[];
extern const unsigned int fw_ldsp_len;
extern const char fw_ldsp_what[];
extern const char fw_ldsp_filename[];

extern const unsigned char fw_idc_data[];
extern const unsigned int fw_idc_len;
extern const char fw_idc_what[];
extern const char fw_idc_filename[];

#endif
