// Stand-in for the chassis platform library: the window manager's client node
// and its enumerations.
//
// The node reaches the window manager through a Unix stream socket,
// "<root>/run/platform/wndmanager.sock" (the host argument is not used), in
// lines of text. The client says
//     HELLO <name> <parent> <type> <init>
// once connected, then
//     ACK <state>                  NotifyMyStatChangeFinished
//     GUI <event> <target> [data]  PostGuiEvent2Client
//     KEY <key>                    PostKeyEvent2Root
// The window manager's lines, each a call of the service on the node's
// service thread (values handed on unchanged):
//     STATE <n>         NotifyStatChangeOnClient
//     GUIEVT <n> [text] NotifyGuiEventOnClient
//     KEYEVT <n>        NotifyKeyEventOnClient
//     POPUP <n>         NotifyPopUpDialogRequestOnClient
//     BIN <hex>         NotifyGuiBinaryDataOnClient
// Only a server run by root or by our own user is accepted. Without one,
// StartNodeService logs one line and fails, and the program runs alone. What
// the application posts is recorded either way (postedCalls).
#pragma once

#include "retcode.h"

// The enumerations are int-based: the window manager's numbers are handed on
// unchanged, and a number outside a list is still a value the receiver can
// refuse.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum eClientWndLayerStat : int {
    CLIENT_WND_IS_IN_BACKGROUND = 0,
    CLIENT_WND_IS_IN_FOREGROUND = 1,
    CLIENT_WND_IS_IN_BACKGROUND_WITH_POPUP = 2,
};

enum eManageNodeType : int {
    MANAGENODE_TYPE_STACKED = 0,
    MANAGENODE_TYPE_FLATTEN = 1,
};

enum eClientWndInitStat : int {
    CLIENT_WND_INIT_FOREGROUND = 0,
    CLIENT_WND_INIT_BACKGROUND = 1,
};

enum eKeyDistribEvent : int {
    KEY_DISTRIB_EVENT_HOME = 0,
    KEY_DISTRIB_EVENT_F1 = 1,
    KEY_DISTRIB_EVENT_F2 = 2,
    KEY_DISTRIB_EVENT_F3 = 3,
    KEY_DISTRIB_EVENT_F4 = 4,
    KEY_DISTRIB_EVENT_F5 = 5,
    KEY_DISTRIB_EVENT_SWITCH_TESTAPP = 6,
};

enum eWndPopUpDialogID : int {
    MAINFRAME_POPUP_DIALOG_ID_APP_SWITCH_PREPARE = 0,
    MAINFRAME_POPUP_DIALOG_ID_APP_SWITCH = 1,
};

enum eGuiDistribEvent : int {
    GUI_DISTRIB_EVENT_LASER_INVISIBLE = 0,
    GUI_DISTRIB_EVENT_LASER_VISIBLE_ON,
    GUI_DISTRIB_EVENT_LASER_VISIBLE_OFF,
    GUI_DISTRIB_EVENT_ALARM_INVISIBLE,
    GUI_DISTRIB_EVENT_ALARM_VISIBLE,
    GUI_DISTRIB_EVENT_ERROR_INVISIBLE,
    GUI_DISTRIB_EVENT_ERROR_VISIBLE,
    GUI_DISTRIB_EVENT_HOME_INVISIBLE,
    GUI_DISTRIB_EVENT_HOME_VISIBLE,
    GUI_DISTRIB_EVENT_CLOSE_INVISIBLE,
    GUI_DISTRIB_EVENT_CLOSE_VISIBLE,
    GUI_DISTRIB_EVENT_INFO_TEXT_INVISIBLE,
    GUI_DISTRIB_EVENT_INFO_TEXT_VISIBLE,
    GUI_DISTRIB_EVENT_NAVIGATION_TEXT_INVISIBLE,
    GUI_DISTRIB_EVENT_NAVIGATION_TEXT_VISIBLE,
    GUI_DISTRIB_EVENT_LOCK_INVISIBLE,
    GUI_DISTRIB_EVENT_LOCK_VISIBLE,
    GUI_DISTRIB_EVENT_ALT_INVISIBLE,
    GUI_DISTRIB_EVENT_ALT_VISIBLE,
    GUI_DISTRIB_EVENT_STORAGE_INVISIBLE,
    GUI_DISTRIB_EVENT_STORAGE_VISIBLE,
    GUI_DISTRIB_EVENT_STORAGE_VISIBLE_RATIO,
    GUI_DISTRIB_EVENT_POWER_INVISIBLE,
    GUI_DISTRIB_EVENT_POWER_VISIBLE_ACPOWER,
    GUI_DISTRIB_EVENT_POWER_VISIBLE_BATPOWER,
    GUI_DISTRIB_EVENT_POWER_VISIBLE_CHARGERPOWER,
    GUI_DISTRIB_EVENT_POWER_VISIBLE_BATRATIO,
    GUI_DISTRIB_EVENT_BLUETOOTH_INVISIBLE,
    GUI_DISTRIB_EVENT_BLUETOOTH_VISIBLE,
    GUI_DISTRIB_EVENT_WIFI_INVISIBLE,
    GUI_DISTRIB_EVENT_WIFI_VISIBLE,
    GUI_DISTRIB_EVENT_CLICK_HOME,
    GUI_DISTRIB_EVENT_CLICK_CLOSE,
    GUI_DISTRIB_EVENT_CLICK_STORAGE,
    GUI_DISTRIB_EVENT_CLICK_POWER,
    GUI_DISTRIB_EVENT_1,
    GUI_DISTRIB_EVENT_2,
    GUI_DISTRIB_EVENT_3,
    GUI_DISTRIB_EVENT_4,
    GUI_DISTRIB_EVENT_5,
    GUI_DISTRIB_EVENT_6,
    GUI_DISTRIB_EVENT_SHORT_POWER,
    GUI_DISTRIB_EVENT_SHORT_POWER_ACK,
};
static_assert(GUI_DISTRIB_EVENT_LOCK_INVISIBLE == 15 && GUI_DISTRIB_EVENT_LOCK_VISIBLE == 16, "lock events");
static_assert(GUI_DISTRIB_EVENT_ALT_INVISIBLE == 17 && GUI_DISTRIB_EVENT_ALT_VISIBLE == 18, "ALT events");
static_assert(GUI_DISTRIB_EVENT_CLICK_STORAGE == 33 && GUI_DISTRIB_EVENT_CLICK_POWER == 34, "click events");
static_assert(GUI_DISTRIB_EVENT_4 == 38, "test mode switch event");
static_assert(GUI_DISTRIB_EVENT_SHORT_POWER_ACK == 42, "43 GUI events");

namespace wndmanager {

// The window manager's calls into the application; they arrive on a thread of
// the library.
class IClientNodeServImpl {
public:
    virtual eRetCode NotifyStatChangeOnClient(eClientWndLayerStat state) = 0;
    virtual eRetCode NotifyKeyEventOnClient(eKeyDistribEvent key) = 0;
    virtual eRetCode NotifyPopUpDialogRequestOnClient(eWndPopUpDialogID) { return RC_SUCCESS; }
    virtual eRetCode NotifyGuiEventOnClient(eGuiDistribEvent event, const std::string& text) = 0;
    virtual eRetCode NotifyGuiBinaryDataOnClient(const std::vector<unsigned char>& data) = 0;
    virtual ~IClientNodeServImpl() {}
};

class CClientWndNode {
public:
    // The node takes ownership of service and deletes it with itself.
    CClientWndNode(const std::string& name, const std::string& parentName, IClientNodeServImpl* service,
                   eManageNodeType type, eClientWndInitStat initStat, const std::string& host);
    virtual ~CClientWndNode();
    CClientWndNode(const CClientWndNode&) = delete;
    CClientWndNode& operator=(const CClientWndNode&) = delete;

    // Connects and starts the service thread; RC_FAIL (and no thread) without
    // a window manager.
    virtual eRetCode StartNodeService();
    // Stand-in extra: ends the service thread and the connection; waits for
    // the thread. Safe to call more than once, and without a start.
    void StopNodeService();
    eRetCode NotifyMyStatChangeFinished(eClientWndLayerStat state);
    eRetCode PostGuiEvent2Client(eGuiDistribEvent event, const std::string& data, const std::string& target);
    eRetCode PostKeyEvent2Root(eKeyDistribEvent key);

    // Stand-in extras: what the application sent, oldest first, and the node's
    // construction arguments.
    struct PostedCall {
        std::string call;  // "NotifyMyStatChangeFinished", "PostGuiEvent2Client", "PostKeyEvent2Root"
        int value;
        std::string data;
        std::string target;
    };
    std::vector<PostedCall> postedCalls() const;
    IClientNodeServImpl* service() const { return service_; }
    const std::string& nodeName() const { return name_; }
    const std::string& parentName() const { return parent_; }
    const std::string& host() const { return host_; }
    eManageNodeType nodeType() const { return type_; }
    eClientWndInitStat initStat() const { return initStat_; }

private:
    void record(const PostedCall& c);
    void send(const std::string& line);
    void serve();
    void dispatch(const std::string& line);
    std::string name_, parent_, host_;
    IClientNodeServImpl* service_;
    eManageNodeType type_;
    eClientWndInitStat initStat_;
    mutable std::mutex lock_;
    std::vector<PostedCall> calls_;
    std::mutex sendLock_;
    int fd_ = -1;
    std::thread thread_;
};

// The socket path of the window manager.
std::string socketPath();

}  // namespace wndmanager
