/* The IDs of the Win32 windows' controls and menu items, by the forms' names: the
 * windows use them, and so does the Win32 test driver (tests/windows/velqtest_*), which
 * reads this file.  One line per ID: "#define ID_<form name> <number>".  A radio group's
 * items are ID + 1, ID + 2; a spin edit's arrows ID + 1. */
#ifndef VELQTEST_IDENTYFIKATORY_H
#define VELQTEST_IDENTYFIKATORY_H

/* The message of the notification-area icon (WM_USER + 123). */
#define ID_WiadomoscIkony 1147

/* TOknoGlowne */
#define ID_GroupBox1 1000
#define ID_EkranMemo 1001
#define ID_Label1 1002
#define ID_LiniaAdresuSprawdzarki 1003
#define ID_KlawiszStatus 1010
#define ID_Button1 1011
#define ID_Button2 1012
#define ID_Button3 1013
#define ID_TWysw 1014
#define ID_seDzwiek 1015
#define ID_bDzwiek 1017
#define ID_Button4 1018
#define ID_seStart 1019
#define ID_seKursor 1021
#define ID_TWyswZapis 1023
#define ID_seBank 1024
#define ID_bOdczytajPamiec 1026
#define ID_bPamiec 1027
#define ID_mZapisDoPamieci 1028
#define ID_Legenda 1040
/* Main menu and notification-area menu */
#define ID_Tekstyreklamowe1 40001
#define ID_Tekstystae1 40002
#define ID_Inneustawienia1 40003
#define ID_Oprogramie1 40004
#define ID_mOtworz 40010
#define ID_Ukryj1 40011
#define ID_mZakoncz 40012

/* TUstawienia */
#define ID_bObslugaCzytnika 2001
#define ID_ObslugaCzytnika 2002
#define ID_ZasilanieCzytnika 2005
#define ID_bZasilanieCzytnika 2008
#define ID_PodswietlenieWyswietlacza 2009
#define ID_bPodswietlenie 2012
#define ID_eIPUstawien 2013

/* TOknoTextowStalych: TextStaly1..4 are ID_TextStaly1 + 0..3 */
#define ID_TextStaly1 3001
#define ID_Zapisz1 3010
#define ID_Zapisz2 3011
#define ID_ButtonStale1 3021
#define ID_ButtonStale2 3022
#define ID_ButtonStale3 3023
#define ID_ButtonStale4 3024
#define ID_eIPStalych 3030

/* TOknoTextowReklamowych: for text N = 1..10, LiniaTextuN1 = ID_LiniaTextu11 + 10 (N - 1),
 * LiniaTextuN2 one more, ZaznaczZapiszN two more, IleSekundN three more (its arrows four) */
#define ID_LiniaTextu11 4000
#define ID_CzyEfekty 4200
#define ID_WyborKierunku 4210
#define ID_WyborKasuj 4220
#define ID_KlawiszZapisz 4230
#define ID_bOdczyt 4231
#define ID_bZapis 4232
#define ID_ButtonReklam1 4233
#define ID_ButtonReklam2 4234
#define ID_eIPReklam 4240

/* TAboutBox */
#define ID_OKButton 5001

#endif
