/* chngestr.cpp - replaces an occurrence of one text by another inside a text, in place. */
#include <string.h>

#include "lw.h"

/* Every pass searches InputStr from its start and replaces the first occurrence of
 * CompStr, at most NumSrch times.  A pass that does not lengthen the text is made in place,
 * whatever the length, so the run line of WIN.INI (up to 999 characters) can always have a
 * path cut out of it.  A pass that lengthens the text is built in the 255-character scratch
 * and is not made when it would not fit there; the text then stays as the last pass left it.
 * The caller's buffer must have room for a lengthened text. */
LPSTR ChangeStr(LPSTR InputStr, LPCSTR CompStr, LPCSTR RepWithStr, short NumSrch)
{
    char   ResultStr[256];
    LPSTR  IndexStr;
    size_t cbInput, cbComp, cbRep;
    short  Pos;
    short  i;

    cbComp = strlen(CompStr);
    cbRep = strlen(RepWithStr);

    i = 0;
    while (i < NumSrch) {
        IndexStr = strstr(InputStr, CompStr);
        if (IndexStr == NULL)
            break;
        if (cbRep <= cbComp) {
            memmove(IndexStr + cbRep, IndexStr + cbComp, strlen(IndexStr + cbComp) + 1);
            memcpy(IndexStr, RepWithStr, cbRep);
        } else {
            cbInput = strlen(InputStr);
            if (cbInput - cbComp + cbRep > sizeof(ResultStr) - 1)
                break;
            Pos = (short)(cbInput - strlen(IndexStr));
            memcpy(ResultStr, InputStr, Pos);
            memcpy(ResultStr + Pos, RepWithStr, cbRep);
            strcpy(ResultStr + Pos + cbRep, IndexStr + cbComp);
            strcpy(InputStr, ResultStr);
        }
        i++;
    }
    return InputStr;
}
