/* Resource and control ids of the two dialogs, the icons, the string table and the system menu.
   Plain #defines only, so that a resource compiler can read this file as well as C++. The
   standard dialog ids step aside when the Windows headers already define them. */
#pragma once

/* Dialog templates. */
#define IDD_ABOUTBOX 100
#define IDD_QUILLMOOR_DIALOG 102
#define IDD_SETTINGS 103
#define IDD_BLOCKED_DEVICES 110
#define IDD_EVENT_LOG 111

/* Icons: the application icon and the refresh button's 16 x 16 image. */
#define IDR_MAINFRAME 128
#define IDI_REFRESH 137

/* String table: the system menu's About entry. */
#define IDS_ABOUTBOX 101

/* System menu commands (compared after masking with 0xFFF0): About, the join code, the
   settings box. */
#define IDM_ABOUTBOX 0x0010
#define IDM_JOINCODE 0x0020
#define IDM_SETTINGS 0x0030
/* The blocked devices box; "Block" and "Details..." in the client list's own menu. */
#define IDM_BLOCKED_DEVICES 0x0070
#define IDM_BLOCK_CLIENT 0x0080
#define IDM_CLIENT_DETAILS 0x0090
/* The event log box, added by a host that has the window's lines. */
#define IDM_EVENT_LOG 0x00A0

/* Standard dialog command ids. */
#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

/* Controls of the main window (template 102). */
#define IDC_NAME_EDIT 1000
#define IDC_KEY_EDIT 1001
#define IDC_SHOW_PASSWORD_LINK 1002
#define IDC_CLEAR_FIELDS_LINK 1003
#define IDC_SHARE_FROM_COMBO 1004
#define IDC_REFRESH_BUTTON 1005
#define IDC_MAX_CLIENTS_EDIT 1006
#define IDC_MAX_CLIENTS_SPIN 1007
#define IDC_START_BUTTON 1008
#define IDC_STOP_BUTTON 1009
#define IDC_CLIENT_LIST 1010
#define IDC_ROUTER_STATUS 1011
#define IDC_STATUS_LINE 1012
#define IDC_WEB_LINK_BUTTON 1013
#define IDC_HELP_LINK 1014
#define IDC_WEB_LINK 1015

/* Controls of the settings box (template 103). */
#define IDC_IDLE_STOP_CHECK 1100
#define IDC_IDLE_STOP_EDIT 1101
#define IDC_IDLE_STOP_SPIN 1102
#define IDC_SECURITY_COMBO 1103
#define IDC_BAND_COMBO 1104
#define IDC_RADIO_NOTE 1105
#define IDC_TRAY_ICON_CHECK 1110
#define IDC_CLOSE_TO_TRAY_CHECK 1111
#define IDC_NOTIFY_DEVICES_CHECK 1112

/* Controls of the blocked devices box (template 110). */
#define IDC_BLOCKED_LIST 1200
#define IDC_UNBLOCK_BUTTON 1201
#define IDC_BLOCK_MAC_EDIT 1202
#define IDC_BLOCK_MAC_BUTTON 1203
#define IDC_BLOCKED_KEY_NOTE 1204
/* The event log box: its read-only text. */
#define IDC_EVENT_LOG_TEXT 1210
