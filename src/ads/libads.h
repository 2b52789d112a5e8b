/* The closing prompt library. libads_show shows a small modal prompt owned by `owner` with a
 * title and the address of a page the user may open by clicking it (nothing is loaded or sent
 * without that click). It returns LIBADS_CLOSE (1) when the user chose to close the program,
 * LIBADS_KEEP_OPEN (2) when they chose to keep it open or cancelled the prompt (Escape, its close
 * box), and 0 when no prompt could be shown. */
#ifndef QUILLMOOR_LIBADS_H
#define QUILLMOOR_LIBADS_H

#include <stdint.h>

#if defined(_WIN32)
#define LIBADS_CALL __stdcall
#if defined(LIBADS_BUILDING)
#define LIBADS_API __declspec(dllexport)
#else
#define LIBADS_API __declspec(dllimport)
#endif
typedef wchar_t libads_char;
#else
#define LIBADS_CALL
#define LIBADS_API __attribute__((visibility("default")))
typedef char16_t libads_char;
#endif

#define LIBADS_CLOSE 1
#define LIBADS_KEEP_OPEN 2

#ifdef __cplusplus
extern "C" {
#endif

/* owner: the owning window (HWND on Windows, QWidget* on Linux), may be null.
 * title, pageAddress: NUL-terminated UTF-16 texts, may be null. */
LIBADS_API int32_t LIBADS_CALL libads_show(void* owner, const libads_char* title,
                                           const libads_char* pageAddress);

#ifdef __cplusplus
}
#endif

#endif
