// The engine's rotating log: every line my_printf prints is also appended to
// "/tmp/kova-shdsl-log-N" and flushed at once, so the file is the field record
// of what the chip and the engine did even when the GUI dies.
#ifndef SHDSL_LOG_H
#define SHDSL_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

#define KOVA_FPGA_HTTP_LOG_FILE_NAMES "/tmp/kova-shdsl-log"

/* Writes per file before the log moves on to the next one. */
#define KOVA_LOG_ROTATE_LINES 200000

/* Opens file base-N (N the current rotation number), truncating it when
 * bClearOld is set. 0, or -1 with no log open. */
int log_init(const char* pFileName, int bClearOld);
/* Appends info (as data); a null info flushes and closes the log. */
int log_infomation(const char* info, const char* src_file_name, unsigned src_line_no);
void log_close(void);

/* The base path the engine opens: the unit path of the log base, with the
 * test-only name prefix when one is set. */
const char* log_default_base(void);

/* For tests: writes per file (0 restores the standard threshold) and the
 * number of the current file. */
void log_set_rotate_threshold(unsigned writes);
int log_current_number(void);
/* For tests: back to file number 1 with no log open. */
void log_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
