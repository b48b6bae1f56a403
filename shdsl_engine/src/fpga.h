// The module's register window and the FPGA behind it.
//
// The window is LCD_TEST_ADDR .. LCD_TEST_ADDR + MAP_SIZE of the local bus: the
// FPGA's 16-bit registers at byte addresses from 0, the chip's 8-bit host
// registers from DEV_ADDR_OFFSET on (register n at + 2n). Engine code holds
// window addresses: integers inside that range, never pointers. map_base_reg
// and map_base are 0 until the window is mapped, so a null register block still
// reads as "none". Every access goes through the register bus (regbus.h).
#ifndef FPGA_H
#define FPGA_H

#include <stdint.h>
#include <pthread.h>

#include "shdsl_ui_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LCD_TEST_ADDR 0xF6000000UL /* physical base of the window */
#define MAP_SIZE 0x200000UL        /* 2 MiB */
#define MAP_MASK (MAP_SIZE - 1)
#define DEV_ADDR_OFFSET 0x100000UL /* the chip's host registers */

/* FPGA registers, byte addresses from the window start. */
#define FPGA_ADDR_V1 0x00
#define FPGA_ADDR_V2 0x02
#define FPGA_ADDR_V3 0x04
#define FPGA_ADDR_V4 0x06
#define HW_RESET_REG 0x08       /* byte: 0 holds the chip in reset, 1 releases it */
#define FPGA_ADDR_SOC_INT 0x0A  /* chip interrupt line */
#define CNFG_REG 0x0C           /* byte: chip mode strap */
#define CNFG_EFM 1
#define CNFG_ATM 4
#define FPGA_ADDR_IMA_TYPE 0x12 /* 0 when the tester is STU-C, else 4 */
#define FPGA_ADDR_IMA_RESET 0x14
#define FPGA_IMA_TXEN 0x0400
#define FPGA_ADDR_MDC_CFG 0x88
#define CORE_RESET 0x0080
#define FPGA_ADDR_MDC_ADR 0x8A
#define FPGA_ADDR_MDC_CTRL 0x8C
#define CORE_MDIO_RD 0x0001
#define CORE_MDIO_WR 0x0002
#define CORE_READY 0x0080
#define FPGA_ADDR_MDC_WRDATA 0x8E /* also the self-test's scratch register */
#define FPGA_ADDR_MDC_RDDAT_H 0x90
#define FPGA_ADDR_MDC_RDDAT_L 0x92
#define FPGA_ADDR_IMA_FE_SETUP0 0x1000 /* far-end set-up words */
#define FPGA_ADDR_IMA_FE_SETUP1 0x1002
#define FPGA_ADDR_IMAGRP_FE 0x100A
#define FPGA_ADDR_IMA_FE_SETUP2 0x1010
#define FPGA_ADDR_IMALINK01_FE 0x1030
#define FPGA_ADDR_IMALINK23_FE 0x1032
#define FPGA_ADDR_IMA_STATUS 0x1040 /* only logged */
#define FPGA_ADDR_IMA_FORCEOK 0x1042
#define FPGA_ADDR_IMA_NE_SETUP0 0x2000 /* near-end set-up words, 0x2000..0x2008 */
#define FPGA_ADDR_IMAGRP_NE 0x200A
#define FPGA_ADDR_IMALINK01_NE 0x2030
#define FPGA_ADDR_IMALINK23_NE 0x2032
#define DEV_ADDR_SELFTEST 0x3000 /* 512 words of test memory */
#define FPGA_SELFTEST_WORDS 512

/* The PHY the FPGA's MDIO core talks to. */
#define MDIO_PHY_ADDR 0x0C
#define HARDWAREDELAY 50 /* microseconds between MDIO status reads */
#define MDIO_READY_TRIES 3

/* The FPGA images, chosen by the engine's start-up. */
#define SHDSL_FPGA_FILE_TOP "/usr/local/module/shdsl/bin/shdsl_top.rbf"
#define SHDSL_FPGA_FILE_PT "/usr/local/module/shdsl/bin/shdsl_pt.rbf"
#define SHDSL_FPGA_FILE_ATM "/usr/local/module/shdsl/bin/shdsl_atm.rbf"

/* Window addresses of the FPGA registers and of the chip's host registers;
 * both 0 until initShdslMem has succeeded. */
extern uintptr_t map_base_reg;
extern uintptr_t map_base;

/* Accesses at a window address. */
uint8_t win_read8(uintptr_t addr);
void win_write8(uintptr_t addr, uint8_t value);
uint16_t win_read16(uintptr_t addr);
void win_write16(uintptr_t addr, uint16_t value);

/* Chip host register n (8 bits, one every 16 bits). */
#define REG_GET(reg) win_read8(map_base + 2u * (uintptr_t)(reg))
#define REG_SET(reg, val) win_write8(map_base + 2u * (uintptr_t)(reg), (uint8_t)(val))
#define BFLD(reg, mask, val) REG_SET((reg), (REG_GET(reg) & ~(mask)) | ((val) & (mask)))

/* Maps the window: "/dev/mem" under the unit root, or the simulated module
 * when SHDSL_MODULE is "sim" or "sim:SCENARIO". 0; -1 when it cannot be opened;
 * -2 when it cannot be mapped. Once mapped, later calls keep the mapping. */
int initShdslMem(void);

uint8_t fpga_read8(uint32_t addr);
uint16_t fpga_read16(uint32_t addr);
/* Write, then return what reads back from the same register. */
uint8_t fpga_write8(uint32_t addr, uint8_t value);
uint16_t fpga_write16(uint32_t addr, uint16_t value);

void fpga_getVersion(char* buf, int len);
int fpga_selftest(void);
void chip_switchToEFM(int bEFM);

void fpga_ima_reset_txrx(void);
void fpga_ima_set_type(int bSTUC);
int fpga_ima_force_ok(int on);
void fpga_ima_read_grp_ne(IMA_GRP_STAT* grp);
void fpga_ima_read_grp_fe(IMA_GRP_STAT* grp);
void fpga_ima_read_link_ne(IMA_LINK_STAT* links);
void fpga_ima_read_link_fe(IMA_LINK_STAT* links);
/* One link register: the lower link from bits 0-7, the upper from 8-15. */
void fpga_ima_decode_links(uint16_t reg, IMA_LINK_STAT* lower, IMA_LINK_STAT* upper);

/* Loads an FPGA image through the platform's loader: 0 loaded, 1 not
 * confirmed loaded, 5 for a type other than 1 and 2. */
int fpga_dwn(int type, const char* path);

/* PHY management through the FPGA's MDIO core (phy.cpp); one transaction at a
 * time under mdio_mutex_Lock. */
extern pthread_mutex_t mdio_mutex_Lock;
int WritePhyRegByMDIO(uint8_t reg, uint16_t value, unsigned unused);
void miim_reset(void);
int phy_read_id(void);
int phy_led_init(void);
void phy_init(void);

#ifdef __cplusplus
}

/* Reads one PHY register: 0, or -1 when the MDIO core stays busy. */
int ReadPhyRegByMDIO(uint8_t reg, uint16_t& value, unsigned unused);
#endif

#endif
