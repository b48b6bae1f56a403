// TRX4 host driver: chip host registers, SCI bridge addresses and frame codes,
// register shell commands, the IDC message header and the firmware image
// layouts. Every number the driver puts on the chip lives here.
#ifndef DRV_TRX4_API_H
#define DRV_TRX4_API_H

#define DRV_TRX4_VER_MAJOR 0
#define DRV_TRX4_VER_MINOR 4
#define DRV_TRX4_VER_STEP 8
#define DRV_TRX4_VER_TYPE 6
#define DRV_TRX4_WHAT_STR "@(#)TRX4 Driver, Version 0.4.8.6"

/* Chip host registers: 8 bits each, register n at byte 2n of the block. */
#define MCR_0 0
#define MCR_1 1
#define MCR_2 2
#define MCR_3 3
#define MAOR_0 4
#define MAOR_1 5
#define MAOR_2 6
#define MAOR_3 7
#define MPI_CON 8
#define MPI_EGRESS 9
#define MPI_INGRESS 10
#define MPI_EFSTAT 11
#define MPI_EINT 12
#define MPI_EINT_EN 13
#define MPI_IINT_EN 14
#define MPI_IINT 15
#define SCI_INGRESS 16
#define SCI_EGRESS 17
#define SCI_CTRL_L 18
#define SCI_CTRL_H 19
#define SCI_CFG_L 20
#define SCI_CFG_H 21
#define SCI_REPORT_L 22
#define SCI_REPORT_H 23
#define SCI_ACFG_0 24
#define SCI_ACFG_1 25
#define SCI_ACFG_2 26
#define SCI_ACFG_3 27
#define SCI_1C_NOT_USED 28
#define SCI_CLKCFG 29
#define SCI_INTEN 30
#define SCI_INT 31
#define TRX4_REG_COUNT 32
/* Registers sit one every 16 bits; the upper byte is not used. */
#define TRX4_REG_SPACING 2

#define MPI_CON_TXFFLU 0x01
#define MPI_CON_RXFFLU 0x02
#define MPI_CON_TXMSB 0x04
#define MPI_CON_RXMSB 0x08
#define MPI_CON_HOLD 0x80 /* interface controller held; cleared to start it */

#define MPI_MPINT_INTIDC 0x01
#define MPI_MPINT_INTSCI 0x02
#define MPI_MPINTEN_MPILEV 0x04
#define MPI_INTERRUPT_ALL 0x1F
#define MPI_EFSTAT_WORDS 0x3F

#define SCI_CTRL_XRES 0x01
#define SCI_CTRL_RRES 0x02
#define SCI_CTRL_RMC 0x10
#define SCI_CTRL_HIGH_XTF 0x40
#define SCI_CTRL_HIGH_XME 0x80

#define SCI_CFG_H_XCRC 0x04
#define SCI_CFG_H_RAC 0x10
#define SCI_CFG_H_SRA 0x20

#define SCI_CLK_ENABLE 0x80
#define SCI_CLK_1_4 0
#define SCI_CLK_1_8 1
#define SCI_CLK_1_16 2
#define SCI_CLK_1_32 3
#define SCI_CLK_1_64 4

#define SCI_INTERRUPT_RFO 0x01
#define SCI_INTERRUPT_RME 0x02
#define SCI_INTERRUPT_RPF 0x04
#define SCI_INTERRUPT_XDU 0x08
#define SCI_INTERRUPT_XMR 0x10
#define SCI_INTERRUPT_XPR 0x20
#define SCI_INTERRUPT_XDOV 0x40
#define SCI_INTERRUPT_OVFL 0x80

/* SCI pools: a chip-to-host frame arrives in chunks of this size. */
#define SCI_POOL_SIZE 64

/* SCI bridge unit addresses: (device << 4) | unit on the chip side. */
#define TRX4_ADR_HOST 0xF3
#define TRX4_ADR_HOST_ANY 0xFF
#define TRX4_ADR_IDC_CTRLR 0x01
#define TRX4_ADR_PAMDSL_0 0x02
#define TRX4_ADR_RAMSHELL 0x05
#define TRX4_ADR_PAMDSL_1 0x06
#define TRX4_ADR_IDC_RAMSHELL 0x08
#define TRX4_ADR_AUX 0x09
#define TRX4_ADR_PAMDSL_2 0x0A
#define TRX4_ADR_PAMDSL_3 0x0E
#define TRX4_ADR_DEVICE(dev, unit) ((unsigned char)((((dev) & 0x0F) << 4) | ((unit) & 0x0F)))
#define TRX4_ADR_PAMDSL(n) ((unsigned char)(TRX4_ADR_PAMDSL_0 + 4 * ((n) & 3)))
#define TRX4_DEVICE_NUMBER 15

/* Transport headers (byte 2 of a transport frame, shifted right by one). */
#define TRX4_TP_RES_ACK 0x03
#define TRX4_TP_CMD_MSG 0x04
#define TRX4_TP_NFC_MSG 0x84
#define TRX4_TP_POS_ACK 0x44
#define TRX4_TP_NEG_ACK 0x47
#define TRX4_TP_HEADER_SIZE 4
#define TRX4_TP_GET_HEADER(b2, b3) ((unsigned char)((((b2) >> 1) & 0x7F) | (((b3) & 1) << 7)))
/* NAK reasons in byte 3 bits 0-3. */
#define TRX4_TP_NAK_ONE_BYTE 1
#define TRX4_TP_NAK_NOT_HEADER 2
#define TRX4_TP_NAK_LENGTH 3
#define TRX4_TP_NAK_STATUS 4

/* A register shell or auxiliary reply is positive with this high nibble. */
#define TRX4_RS_REPLY_POS 0xA0
#define TRX4_RS_REPLY_NEG 0xE0

/* Register shell commands (DSL shell 0xF5 and controller shell 0xF8). */
#define CMD_RD_REG_RS_FWCTRL 0x00
#define CMD_WR_REG_RS_FWCTRL 0x01
#define CMD_RD_RAM_RS 0x02
#define CMD_WR_RAM_RS 0x03
#define CMD_RD_REG_RS_FWCRC 0x20
#define CMD_RD_REG_RS_FWDTPNT 0x40
#define CMD_WR_REG_RS_FWDTPNT 0x41
#define CMD_RD_REG_RS_FWSTART 0x60
#define CMD_WR_REG_RS_FWSTART 0x61
#define CMD_RD_REG_IDC_RS_FWCTRL 0x00
#define CMD_WR_REG_IDC_RS_FWCTRL 0x01
#define CMD_RD_RAM_IDC_RS 0x02
#define CMD_WR_RAM_IDC_RS 0x03
#define CMD_RD_REG_IDC_RS_FWCRC 0x20
#define CMD_RD_REG_IDC_RS_FWGP1 0x40
#define CMD_WR_REG_IDC_RS_FWGP1 0x41
#define CMD_RD_REG_IDC_RS_FWGP2 0x60
#define CMD_WR_REG_IDC_RS_FWGP2 0x61
#define TRX4_RS_HEADER_SIZE 8
#define TRX4_RS_DATA_MAX 56

#define FWCTRL_VALID 0x00000001u
#define FWCTRL_CHK 0x00000100u
#define FWCTRL_SWITCH 0x00010000u
#define FWCTRL_PROTECT 0x01000000u

#define FWGP1_RAMLOADED 0x00000001u
#define FWGP1_MWAIT 0x00000002u
#define FWGP1_IFETCH 0x00000004u

/* Auxiliary register: host interface mode (10 = SCI bridge). */
#define CMD_WR_REG_AUX_SCI_IF_MODE 0xA9
#define AUX_SCI_IF_MODE_SCI 10

/* IDC message: 4-byte header, up to 128 bytes of payload. */
#define TRX4_MSG_SIZE 132
#define TRX4_MSG_HEADER_SIZE 4
#define TRX4_TCID_NONE 0x7FF
#define GET_IDC_HEADER_LENGTH(p) ((unsigned)((p)[0] & 0x1F))
#define GET_IDC_HEADER_MSGID(p) ((unsigned)((((p)[1] << 3) | ((p)[0] >> 5)) & 0x7FF))
#define GET_IDC_HEADER_ID(p) ((unsigned)((((p)[1] & 0x0F) << 3) | ((p)[0] >> 5)))
#define GET_IDC_HEADER_CAT(p) ((unsigned)(((p)[1] >> 4) & 3))
#define GET_IDC_HEADER_TYPE(p) ((unsigned)(((p)[1] >> 6) & 3))
#define GET_IDC_HEADER_TCID(p) ((unsigned)((p)[2] | (((p)[3] & 7) << 8)))
#define GET_IDC_HEADER_RC(p) ((unsigned)(((p)[3] >> 3) & 0x0F))
#define GET_IDC_HEADER_M(p) ((unsigned)(((p)[3] >> 7) & 1))

#define RC_POSITIVE 0
#define RC_NEGATIVE 1
#define RC_DENIED 2
#define RC_PARAM_RANGE 3
#define RC_PARAM_CONFIG 4
#define RC_PAYLOAD_LEN 5
#define RC_RES_OCC 6
#define RC_FW_ERROR 7
#define RC_PMD_CH_DOWN 8
#define RC_RES_LOW 9
#define RC_INV_EMB_CMD 10

/* Messages the driver itself names. */
#define TRX4_MSGID_LOOPBACK_MASK 0x7E0
#define EVT_INITIALIZATIONCOMPLETE_ID 0x680

/* Receive ring and limits. */
#define TRX4_REC_FIFO_BLK_NUM 20
#define SEND_MSG_MAX_REP_NUMBER 5
#define SCI_TX_POLLING_DELAY 100 /* us */
#define SCI_TX_POLLING_TRIES 50000
#define TRX4_RS_ATTEMPTS 3
#define MPI_TX_WAIT_TRIES 10
#define MPI_TX_WAIT_MS 10
#define MPI_CON_WRITE_TRIES 513

/* Firmware images: all numbers big-endian. */
#define TRX4_FW_IS_BE 1
#define TRX4_FW_BLOCK_SIZE 56
#define DL_BLK_SIZE TRX4_FW_BLOCK_SIZE
#define DL_CODE_SIZE (9 * 16384)
#define DL_DATA_SIZE (3 * 16384)
#define DL_OFFSET_CODE 0
#define DL_OFFSET_DATA (DL_OFFSET_CODE + DL_CODE_SIZE)
#define DL_OFFSET_CODE_CRC (DL_OFFSET_DATA + DL_DATA_SIZE)
#define DL_OFFSET_DATA_CRC (DL_OFFSET_CODE_CRC + 4)
#define DL_OFFSET_DTPNT (DL_OFFSET_DATA_CRC + 4)
#define DL_IMAGE_SIZE (DL_OFFSET_DTPNT + 4)
#define DL_CODE_WORDS (DL_CODE_SIZE / 4)
#define DL_DATA_WORDS (DL_DATA_SIZE / 4)
#define CODE_RAM_OFFSET 0x8000
#define IDC_TRAILER_SIZE 20
#define IDC_IMAGE_MIN 24
/* Marker the download puts in last_rs_value before every CRC check. */
#define TRX4_CRC_MARKER 0xDEADBEEFu
#define TRX4_CRC_WAIT_MS 100
#define TRX4_CRC_TRIES_LDSP_CODE 19
#define TRX4_CRC_TRIES_LDSP_DATA 9
#define TRX4_CRC_TRIES_IDC 99

#endif
