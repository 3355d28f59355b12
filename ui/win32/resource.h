/* Resource and control ids of the updater's dialogs. Plain macros: the
   resource compiler reads this file too. */
#pragma once

/* The About command appended to the dialog's system menu. */
#define IDM_ABOUTBOX 0x0010

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_UPDATER_DIALOG 102
#define IDR_MAINFRAME 128

/* Dialog 100: which images the build carries. */
#define IDC_ABOUT_IMAGES 1000

/* Dialog 102. Start and Exit are IDOK (1) and IDCANCEL (2). */
#define IDC_SPEED_230K 1004
#define IDC_SPEED_115K 1005
#define IDC_SPEED_57K6 1006
#define IDC_SPEED_14K4 1007
#define IDC_METHOD_AUTO 1012
#define IDC_METHOD_FORCE 1013
#define IDC_SECTION1_PROGRESS 1014
#define IDC_STATUS_LINE 1015
#define IDC_CAPTION_LINE 1016
#define IDC_SECTION0_PROGRESS 1017
#define IDC_SECTION1_LABEL 1018
#define IDC_SECTION0_LABEL 1019
#define IDC_PORT_LIST 1021

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
