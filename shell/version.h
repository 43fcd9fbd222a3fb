// Version of the program, shared by the C++ code and the resource script.
#pragma once

#define UPDATE_VERSION_MAJOR 1
#define UPDATE_VERSION_MINOR 0
#define UPDATE_VERSION_PATCH 0
#define UPDATE_VERSION_BUILD 0

#define UPDATE_FILE_VERSION_TEXT "1.0"
#define UPDATE_PRODUCT_VERSION_TEXT "1.0.0.0"
#define UPDATE_COMPANY_NAME "Visakone"
#define UPDATE_FILE_DESCRIPTION "Visakone p\344ivitys"
