// A program that imports what Windows XP SP3 lacks, for the XP import check to refuse: one function
// the list holds as a Vista one, and one the list does not hold at all.
#include <windows.h>

int main()
{
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    return CancelIoEx(GetStdHandle(STD_INPUT_HANDLE), nullptr) ? 0 : static_cast<int>(now.dwLowDateTime & 1);
}
