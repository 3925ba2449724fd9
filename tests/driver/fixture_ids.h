// Identifiers of the fixture's dialogs: the numbers the driver keys on.
#pragma once

#define IDD_FX_MAIN 100
#define IDD_FX_PASSWORD 400

#define IDC_FX_TEXT 101
#define IDC_FX_CHECK 102
#define IDC_FX_FOLDER 106
#define IDC_FX_STATUS 109
#define IDC_FX_DISABLED 113
#define IDC_FX_HIDDEN 201
#define IDC_FX_PASSWORD_TEXT 401
#define IDC_FX_PASSWORD 402
