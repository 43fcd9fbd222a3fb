// The texts outside observers find the program's windows by (the tests, the
// tools that press through it, a user's scripts): written here once.
#pragma once

inline constexpr wchar_t kApplicationTitle[] = L"Visakone päivitysohjelma";
inline constexpr wchar_t kMainWindowCaption[] = L"Visakone päivitys";
inline constexpr wchar_t kUpdateButtonCaption[] = L"Päivitä kysymykset";
inline constexpr wchar_t kDoneButtonCaption[] = L"Valmis";
