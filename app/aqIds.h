// Window and command ids shared by several event tables. The numbers are
// fixed: menu commands travel from the frame to the editor, the main panel
// and the list panel under the same id.
#pragma once

#include <wx/defs.h>

enum
{
    // file menu
    ID_NEWBASE = 897,       // "&Datei wählen"
    ID_DELBASE = 898,       // "&Datei-Eintrag löschen"
    ID_IMPORT = 899,        // "&Rurezada importieren"
    ID_SAVEAS = 900,        // "&Speichern als.."
    ID_VCARDIMPORT = 906,   // "vCard i&mportieren..."
    ID_VCARDEXPORT = 907,   // "vCard e&xportieren..."
    ID_PRINT = 908,         // "&Drucken..."
    ID_LETTERS = 940,       // "Ser&ienbrief..."
    ID_DAVSERVER = 930,     // "Adressbuch-&Server..."
    ID_SYNC = 931,          // "&Abgleichen"
    // edit menu
    ID_XMLFILE = 902,       // "Adresse nach &XML"
    ID_COPY = 903,          // "&Kopieren"
    ID_COPYPOSTAL = 904,    // "&Anschrift kopieren"
    ID_ECALL = 905,         // "&Email aufrufen"
    ID_DUPLICATES = 932,    // "&Dubletten suchen..."
    ID_FOCUSSEARCH = 933,   // Ctrl+F: to the search field
    ID_NEWADDRESS = 934,    // "&Neue Adresse" (Ctrl+N), and the form's "neu" button
    // CSV type menu
    ID_CSV_GERMAN = 333,    // "&deutsch"
    ID_CSV_ENGLISH = 334,   // "&englisch"

    // main panel switchboard
    ID_SHOW = 669,          // list panel: "zeige"
    ID_SAVETEXT = 670,      // editor window: "speichern"

    // editor window
    ID_EDITORWIN = 999,
    ID_PATHTEXT = 667,
    ID_PREFIX = 668,

    // entry form
    ID_TYPBUTTON = 405,
    ID_REFNR = 407,
    ID_MARK = 408,
    ID_FIELDBASE = 420,     // + field-table row

    // list panel
    ID_LISTPANEL = 18,
    ID_LIST = 500,
    ID_SEARCHTEXT = 501,
    ID_SEARCHCOLUMN = 502,
    ID_FIND = 503,
    ID_SAVELIST = 504,
    ID_UNMARK = 505,
    ID_DELETE = 506,
    ID_FILL = 507,
    ID_REPLACE = 508,
    ID_QUICKSEARCH = 520,   // the search field above the list
    ID_SEARCHCOUNT = 521,   // "12 von 100.000" beside it

    // duplicates window and merge window
    ID_DUPGROUPS = 530,
    ID_DUPMERGE = 531,
    ID_DUPNOTDUP = 532,
    ID_MERGECHOICE = 540,   // + column * 100 + address

    // fill and replace dialog
    ID_FILLCOLUMN = 366,
    ID_FILLTEXT = 367,

    // import mapping dialog
    ID_ENGLISH = 600,
    ID_READHEADER = 601,
    ID_SOURCELIST = 602,
    ID_ASSIGN = 603,
    ID_UNASSIGN = 604,
    ID_TARGETLIST = 605,
    ID_SAMENAMES = 606,     // "Gleiche Namen zuordnen"
    ID_SAMPLELIST = 607,    // the first rows of each source column

    // print dialog
    ID_PR_WHAT = 910,
    ID_PR_ROWS = 911,
    ID_PR_SHEET = 912,
    ID_PR_COLS = 913,       // own format: columns, rows, width, height,
    ID_PR_ROWCOUNT = 914,   // margins and gaps, in this order
    ID_PR_WIDTH = 915,
    ID_PR_HEIGHT = 916,
    ID_PR_LEFT = 917,
    ID_PR_TOP = 918,
    ID_PR_GAPX = 919,
    ID_PR_GAPY = 920,
    ID_PR_START = 921,
    ID_PR_ENVELOPE = 922,
    ID_PR_SENDER = 923,
    ID_PR_COLUMNS = 924,
    ID_PR_ORIENT = 925,
    ID_PR_STATUS = 926,
    ID_PR_PREVIEW = 927,
    ID_PR_PRINT = 928,
    ID_PR_PDF = 929,
    ID_PR_LETTER = 941,     // "Serienbrief..."
    // letter dialog
    ID_LT_ROWS = 942,
    ID_LT_FORM = 943,
    ID_LT_INFORMAL = 944,
    ID_LT_DUPLEX = 945,
    ID_LT_SUBJECT = 946,
    ID_LT_BODY = 947,
    ID_LT_FIELD = 948,
    ID_LT_INSERT = 949,
    ID_LT_CLOSING = 950,
    ID_LT_NAME = 951,
    ID_LT_LINES = 952,
    ID_LT_PLACE = 953,
    ID_LT_RETURN = 954,
    ID_LT_SIGNATURE = 955,
    ID_LT_SALUTES = 956,
    ID_LT_ADDRULE = 957,
    ID_LT_WHICH = 958,      // the address the preview shows
    ID_LT_VIEW = 959,
    ID_LT_STATUS = 960,
    ID_LT_PAGE = 961,       // "Brief", "Absender", "Anreden"
    // contacts server dialog
    ID_DAVURL = 610,
    ID_DAVUSER = 611,
    ID_DAVPASSWORD = 612,
    ID_DAVCHECK = 613,
    ID_DAVBOOK = 614,
    ID_DAVAUTOSTART = 615,  // "beim Start"
    ID_DAVAUTOEND = 616,    // "beim Beenden"
    ID_DAVAUTOMINUTES = 617,// "alle [15] Minuten"
    ID_SYNCLOG = 935,       // "Abgleich-&Protokoll..."
    ID_SYNCSTATUS = 936     // the status bar's field of the sync
};
