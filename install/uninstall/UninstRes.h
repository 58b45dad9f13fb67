/* Resource numbers of uninstall.exe. Besides its own, its resources carry
 * those of the installer's that the base code it links loads by number
 * (resources/resource.h): the log's file name and header, the title of
 * the error texts and the error dialog of a failing read. */
#ifndef UNINSTALL_UNINSTRES_H
#define UNINSTALL_UNINSTRES_H

#include "resources/resource.h"

/* strings */
#define IDS_UNINST_TITLE        3000
#define IDS_UNINST_CONFIRM      3001
#define IDS_UNINST_NO_FILE      3002
#define IDS_UNINST_DAMAGED      3003
#define IDS_UNINST_CANT_READ    3004
#define IDS_UNINST_DONE         3005
#define IDS_UNINST_REMOVING     3006
#define IDS_UNINST_LEFT_LOG     3007
#define IDS_UNINST_LEFT_FOLDER  3008
#define IDS_UNINST_LEFT_MOVE    3009
#define IDS_UNINST_LEFT_SELF    3010
#define IDS_UNINST_LEFT_DATA    3011
#define IDS_UNINST_LOG_DONE     3012
#define IDS_UNINST_LOG_LEFT     3013
#define IDS_UNINST_LOG_REFUSED  3014
#define IDS_UNINST_BAD_OPTION   3015
#define IDS_UNINST_LOG_NO_COPY  3016
#define IDS_UNINST_LOG_RESTART  3017
#define IDS_UNINST_LOG_STAYS    3018
#define IDS_UNINST_LOG_NO_WAIT  3019

/* dialogs */
#define IDD_UNINST_PROGRESS     1400
#define IDD_UNINST_LEFT         1401

/* controls, besides the progress dialog's IDC_PROGRESS_OVERALL and
   IDC_TASK_TEXT and the list's IDC_DETAILS_EDIT */
#define IDC_UNINST_NOTE         2200

#endif
