// Resource and control identifiers shared by the .rc files and the code.
#pragma once

#define IDD_MAIN 100
#define IDD_PASSWORD 400
#define IDI_SFX 1

#define IDC_INSTRUCTION 101
#define IDC_OVERWRITE 102
#define IDC_HELP_BUTTON 104
#define IDC_FOLDER_LABEL 105
#define IDC_FOLDER 106
#define IDC_STATUS 109
#define IDC_RUN_UTILITY 113
#define IDC_ABOUT 112
#define IDC_BROWSE 115
#define IDC_METER 201

#define IDC_PASSWORD_TEXT 401
#define IDC_PASSWORD 402
