// CNetTest_PCap: the packet capture engine. It records the frames of one port
// into the classic pcap file "/tmp/tmp-pcap.pcap" (under the unit root) and
// reports its progress as stIPC_PCap_result (type 20123): about once a second
// while new frames are written, and once at the end.
//
// Three threads share m_PCapObj: the main thread (waits, then stops), the
// capture thread (fills the sample buffer) and the writer thread (empties it
// into the file and reports). Which device is captured, whether the filter
// applies and which threads run is left to the classes derived from it.
// Counters read by another thread are atomics; anything else of the threads
// is read by the main thread only after it joined them.
#pragma once

#include "cnettest.h"
#include "pcap_filter.h"
#include "pcap_records.h"
#include "pcap_ring.h"

#include <pthread.h>

#include <atomic>

class CNetTest_PCap;

// The state the test shares with its two threads.
struct PCAP_OBJ {
    std::atomic<int> read_exitflag{0};    // the capture side stops; also ends the main loop
    std::atomic<int> write_exitflag{0};   // the writer side stops
    int savefile = -1;                    // the capture file (locked), -1 when none
    char dev_name[16] = {};
    char* cfilter = nullptr;              // never set
    int pkt_max = 0;
    uint64_t pkt_size = 0;                // the capture size (frame bytes)
    std::atomic<int> written_num{0};      // records written to the file
    uint64_t captured_size = 0;           // bytes written, headers included (writer)
    int cur_pktnum = 0;                   // the stretch since the last report (writer)
    int cur_pktsize = 0;
    int cur_offset = 0;
    std::atomic<uint32_t> time_start{0};  // wall-clock seconds
    std::atomic<uint32_t> time_cur{0};
    std::atomic<CNetTest_PCap*> pPCapNetTest{nullptr};
    std::atomic<int> fail_code{0};        // the first thread failure, 0 when none
};

// The running capture (for the exit signal); null when none.
extern std::atomic<CNetTest_PCap*> g_PCapOBJ;

// Handler of SIGINT and SIGTERM in a capture job: raises the capture's stop
// flag and notes the signal; the main loop logs it.
extern "C" void pcap_exitsig_handler(int signum);

class CNetTest_PCap : public CNetTest {
public:
    CNetTest_PCap(int iPortID, unsigned uiReceiver);
    ~CNetTest_PCap() override;

    int onMainLoop() override;
    int applyTestSetting(const void* pTestArg, int iTestArgSize) override;
    int startTest() override;
    int stopTest() override;

    // Virtual slots added, in this order.
    virtual int reportPCapResult();
    // The device into dev_name and the run's limits. 0, or -1 without a device.
    virtual int initPCapTest();
    virtual int writePCapFileHeader(int fd, int snaplen, int linktype);
    // One piece into or out of the sample buffer at a side's count (the
    // buffer's wrap rule). 0.
    virtual int onAppendToBuff(const void* src, int len, int* pCount);
    virtual int onExtractFromBuff(void* dst, int len, int* pCount);
    // 1 keep, 0 drop.
    virtual int isFilter(const uint8_t* frame, int len);
    virtual int withPCapFilter();
    // The capture device of the port into out (16 bytes). 0, or -1.
    virtual int getPCapDevName(int iPortID, char* out);
    // Starts the capture and writer threads. 0, or -1.
    virtual int createThread();

    // --- for the threads -------------------------------------------------
    PCAP_OBJ* pcapObj() { return &m_PCapObj; }
    // Capture side: one frame (caplen bytes stored, len on the wire),
    // received at ts (null: now). Applies the filter when asked and the
    // capture size; false once the capture is to stop.
    bool captureFrame(const uint8_t* frame, uint32_t caplen, uint32_t len, bool filter,
                      const struct timespec* ts = nullptr);
    // Writer side: the writer thread's whole run.
    void runWriter();
    // Capture side, after a batch of frames: wakes the writer when it waits.
    void wakeWriter();
    // A thread failed with code: the run ends with overall_step 5.
    void threadFailed(int code);
    // Starts fn(&m_PCapObj) as a joinable thread with the stop signals
    // blocked in it (the main thread takes them). 0, or -1.
    int startThread(pthread_t* thread, bool* started, void* (*fn)(void*));
    // Frames dropped because the sample buffer was full.
    uint64_t droppedFrames() const { return m_ring.dropped(); }

    // Wall-clock seconds, and a pause that a signal does not cut short.
    static uint32_t wallSeconds();
    static void napMs(int ms);

    // The capture sizes of ePCAP_BUFSIZE_type.
    static uint64_t captureSizeOf(uint32_t bufferSize);
    // The capture file's unit path.
    static const char* captureFileName();

protected:
    struct stPCapConfig {
        int pkt_num;
        int buf_size;
        uint32_t filterMode;
        uint8_t src_mac[8];
        uint8_t dst_mac[8];
        uint32_t src_ip;
        uint32_t dst_ip;
        uint32_t protocol;
    };
    stPCapConfig m_stPCapConfig;
    stIPC_PCap_result pcapResult;
    PCapRing m_ring;
    PCAP_OBJ m_PCapObj;

    pthread_t m_thCapture{};
    pthread_t m_thWriter{};
    bool m_bCaptureStarted = false;
    bool m_bWriterStarted = false;
    int m_iStartCode = 0;          // 9, 11, 12, 13 when the start failed
    bool m_bStopped = false;       // the final report went out
    bool m_bFinalReport = false;   // the report being sent is the final one (after the threads)
    uint64_t m_llCaptureBytes = 0; // capture side: frame bytes taken
    int m_iAppendCount = 0;        // the sides' counts for onAppendToBuff / onExtractFromBuff
    int m_iExtractCount = 0;
    int m_iWakeFd = -1;            // eventfd: records or the stop for a waiting writer
    std::atomic<bool> m_bWriterIdle{false};

    // Stops and joins the capture thread, then the writer (which first
    // writes what the buffer still holds).
    void joinThreads();
    PCapFilterConfig filterConfig() const;
};
