/* Resource numbers of launcher.exe and install.exe. The numbers are fixed:
 * the code, the scripts and the translations refer to them. */
#ifndef RESOURCES_RESOURCE_H
#define RESOURCES_RESOURCE_H

/* Windows finds a resource by its type as well as its number, so one value may serve several
   kinds: 100 is both IDI_APP and IDS_WINDOW_TITLE, and 1001 is both IDS_KILOBYTES and
   IDC_DETAILS_EDIT. Within one type in one program a number must stay unique. */
#define IDI_APP                 100

/* The address of the maker's web site, as the user texts give it. */
#define MAKER_WEB_SITE          "http://www.harrowby.example/"

/* launcher.exe strings */
#define IDS_LAUNCH_INSTALLER    1
#define IDS_LAUNCH_PLAYER       2

/* install.exe strings */
#define IDS_WINDOW_TITLE        100
#define IDS_CANT_OPEN_FILE      200
#define IDS_DAMAGED_PROGRAM     202
#define IDS_INSTALL_CANCELLED_SUFFIX 204
/* 203 stands after 204 here, so the order of lines does not follow the numbers. Search the whole
   list before taking a number that looks free. */
#define IDS_INTERNAL_ERROR      203
#define IDS_INSTALL_COMPLETED   205
#define IDS_BAD_CHARACTER       300
#define IDS_CANT_CREATE_DIR     400
#define IDS_CANT_MOVE_FILE      403
#define IDS_CANT_DELETE_FILE    404
#define IDS_CANT_COPY_FILE      405
#define IDS_CANT_ADD_FILE       408
#define IDS_CANT_READ_DATA_FILE 409
#define IDS_CANT_RUN_PROGRAM    410
#define IDS_PATH_TOO_LONG       704
#define IDS_NOT_ENOUGH_SPACE    705
#define IDS_FREE_SPACE_UNKNOWN  706
#define IDS_NOT_ENOUGH_SPACE_LOG 707
#define IDS_INSERT_CD           708
#define IDS_INSTALL_CANCELLED   802
#define IDS_CANCELLED           803
#define IDS_CANT_INSTALL        804
#define IDS_CANT_SAVE_UNINSTALL 805
#define IDS_NO_UNINSTALL_FILE   806
#define IDS_ERROR_TITLE         900
#define IDS_NO_START_MENU       901
#define IDS_NO_WINDOWS_DIR      902
#define IDS_NO_SOURCE_DIR       904
#define IDS_CANT_SHOW_WEB_PAGE  906
#define IDS_NO_SYSTEM_DIR       907
#define IDS_CANT_LOAD_FILES     908
#define IDS_ADDING_SHORTCUTS    1000
#define IDS_KILOBYTES           1001
#define IDS_MEGABYTES           1002
#define IDS_REGISTER_QUESTION   1003
#define IDS_REGISTER_CAPTION    1004
#define IDS_README_QUESTION     1006
#define IDS_README_CAPTION      1007
#define IDS_SHELL_FOLDERS_KEY   1101
#define IDS_DIRECTX_FOLDER      1102
#define IDS_UNINSTALL_KEY       1104
#define IDS_PROGRAMS_VALUE      1105
#define IDS_DESKTOP_VALUE       1107
#define IDS_PERSONAL_VALUE      1108
#define IDS_PREVIOUS_KEY        1109
#define IDS_PREVIOUS_VALUE      1110
#define IDS_PREVIOUS_DEFAULT    1111
/* String tables are stored in blocks of sixteen numbers, block = number / 16 + 1. The strings from
   1200 to 1214 thus share block 76 (1200 to 1215), while 1216 opens block 77. */
#define IDS_DEFAULT_INSTALL_DIR 1200
#define IDS_GAME_SUBFOLDER      1201
#define IDS_SETUP_VIS           1202
#define IDS_MAIN_SCREEN         1203
#define IDS_FONT_BIG            1204
#define IDS_FONT_MED            1205
#define IDS_FONT_SMALL          1206
#define IDS_LOG_FILE_NAME       1207
#define IDS_LOG_PATH_SYMBOL     1208
#define IDS_LOG_HEADER          1210
#define IDS_DISC_INSTALL        1211
#define IDS_DISC_PLAY           1214
#define IDS_DISC_CINEMATICS     1216

/* install.exe dialogs */
#define IDD_WARNING_DETAILS     113
#define IDD_DATA_FILE_ERROR     1304
#define IDD_NOT_ENOUGH_SPACE    1305
#define IDD_DIR_ERROR           1308
#define IDD_ERROR               1309
#define IDD_DIR_ERROR2          1310
#define IDD_CHOOSE_DIRECTORY    1313
#define IDD_LICENSE             1314
#define IDD_ACCESS_DENIED       1315
#define IDD_PROGRESS            1316
#define IDD_FREE_SPACE_UNKNOWN  1317
#define IDD_README              1318
#define IDD_INSERT_DISC         1323
#define IDD_MESSAGE             1324
/* 1319 to 1322 are taken although 1323 and 1324 come before them, so the next free dialog number
   cannot be read off the last line. */
#define IDD_WARN_WINDOWS_DIR    1319
#define IDD_WARN_HAS_FILES      1320
#define IDD_WARN_PREVIOUS_DIR   1321
#define IDD_WARN_NOT_WRITABLE   1322

/* controls */
#define IDC_DETAILS_EDIT        1001
/* A control number is looked up inside its own dialog, so it has to be unique there and may recur
   in another dialog. */
#define IDC_SHOW_DETAILS        1002
#define IDC_HIDE_DETAILS        1003
#define IDC_DETAILS_GROUP       1004
#define IDC_DIR_EDIT            2000
#define IDC_DIR_TREE            2001
#define IDC_PROGRESS_OVERALL    2002
#define IDC_PROGRESS_TASK       2003
#define IDC_TASK_TEXT           2004
#define IDC_ERROR_TEXT          2005
#define IDC_LICENSE_TEXT        2008
#define IDC_README_TEXT         2104
#define IDC_DISC_PROMPT         2107
#define IDC_MESSAGE_TEXT        2108
/* The same value as the system's IDIGNORE, so a button with this number reports the command a
   standard Ignore button would. New controls should keep clear of 1 and 2, which the dialog
   manager sends itself for Enter and Esc. */
#define IDC_CONTINUE_ANYWAY     5

#endif
