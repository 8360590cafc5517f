// The numbered console messages: one row per message number (or range of
// numbers sharing a row), with its ending and its lines.
//
// Layout templates: lines are separated by "\n"; an empty line is written
// as an empty line. Fields in braces:
//   {i1:3}      I1 right-aligned in 3 columns    {i1:02}  2 columns, leading zeros
//   {r1:F12.6}  R1 fixed, 12 columns, 6 decimals  {r1:G11.4} general notation
//   {r1n:3}     R1 to the nearest integer, 3 columns ({r1n:03} leading zeros)
//   {text:10}   the first 10 characters of TEXT  {text}   all 72 characters
//   {DIMS}      the dimension table (a line of its own)
// A number too wide for its field shows as asterisks.
#include "run/message_catalogue.hpp"

namespace kalvo {

namespace {

// Short aliases keep each row below readable. Each row is written as {first number, last number,
// ending, lines}.
constexpr CatalogueEnding kPlain = CatalogueEnding::Plain;
// kContinue is used by rows 40, 104, 105, 109 and 110, and by the warning rows among 221 to 269,
// including every row from 251 to 262.
constexpr CatalogueEnding kContinue = CatalogueEnding::Continue;
// kTerminate is used by rows 4, 5 and 20, and by every row from 401 to 463.
constexpr CatalogueEnding kTerminate = CatalogueEnding::Terminate;
// kOffending appears only in rows numbered 1 to 40, all of which concern the input data file.
constexpr CatalogueEnding kOffending = CatalogueEnding::Offending;
// kDimensions is used by rows 6, 7, 9, 13, 15, 25, 27, 30, 31 and 36, where the first field is a
// limit that was exceeded, and by the shared row 464 to 470.
constexpr CatalogueEnding kDimensions = CatalogueEnding::Dimensions;

// Ranges are inclusive, and a single-number row repeats its number. Rows 2 to 3, 208 to 214, 401
// to 402 and 464 to 470 each serve several message numbers with one text. The rows are in
// ascending order and no two ranges overlap. Numbers between rows, such as 41 to 100, 231, 250 and
// 450, have no row. Rows 35, 40, 110 and 464 to 470 carry nullptr instead of lines, so a lookup
// still finds them and their ending. A text beginning with "\n" starts with an empty line. A
// trailing "\n" "" concatenates to "\n", so it ends the text with an empty line.
constexpr CatalogueRow kRows[] = {
    {1, 1, kOffending, "\n"
         " **** MAXIMUM OF 200 SEQUENTIAL COMMENT LINES ARE ALLOWED :( ****"},
    {2, 3, kOffending, "\n"
         " **** INVALID DATA LINE ****\n"
         "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n"
         "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n"
         "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"},
    {4, 4, kTerminate, "\n"
         " **** END OF FILE REACHED! **** "},
    {5, 5, kTerminate, "\n"
         " **** CANNOT READ THE FIRST LINE ( TITLE ) ! **** "},
    {6, 6, kDimensions, "\n"
         " **** YOU HAVE MORE THAN {i1:3} SUBSYSTEMS ! **** "},
    {7, 7, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} NODES IN SUBSYSTEM {i2:3}! ****"},
    {8, 8, kOffending, "\n"
         " **** THE INITIAL NODE VOLTS IN SUBSYSTEM {i1:4} ARE NOT ENTERED AS REAL NUMBERS! ****\n"
         "      ( OR HAVE THEY BEEN FORGOTTEN? )"},
    {9, 9, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} +VE BRANCHES IN SUBSYSTEM {i2:3}! ****"},
    {10, 10, kOffending, "\n"
         " **** YOU HAVE MORE THAN ONE PARALLEL BRANCH BETWEEN POSITIVE NODES! ****"},
    {11, 11, kOffending, "\n"
         " **** YOU HAVE RLC PARAMETERS IN SERIES BETWEEN +VE NODES:( ****"},
    {12, 12, kOffending, "\n"
         " **** ALL R, L AND C VALUES ARE 0.0 FOR THIS BRANCH! ****"},
    {13, 13, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} -VE BRANCHES IN SUBSYSTEM {i2:3}! ****"},
    {14, 14, kOffending, "\n"
         " **** YOU HAVE RLC PARAMETERS IN SERIES IN A THEV. SOURCE BRANCH! ****"},
    {15, 15, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} THEV. SOURCES IN SUBSYSTEM {i2:3}! ****"},
    {16, 16, kOffending, "\n"
         " **** YOU HAVE ENTERED INVALID SCREEN PLOT LIMITS! ****"},
    {17, 17, kOffending, "\n"
         " **** THE RESISTANCE IN A THEVININ SOURCE IS NOT ENTERED AS A REAL NUMBER! ****\n"
         " ( NOTE: THEV. SOURCE DATA SHOULD BE IN FORM:   IFR  R  L  C  ES  CS !"},
    {18, 18, kOffending, "\n"
         " **** AN IMPROPER PRINT STEP HAS BEEN ENTERED! ****\n"
         "      ( PRINT MUST BE > DELT )\n"
         "      ( DID YOU REMEMBER TO ENTER A TITLE? )"},
    {19, 19, kOffending, "\n"
         " **** AN IMPROPER FINISH TIME HAS BEEN ENTERED! ****\n"
         "      ( FINTIM MUST BE > DELT )"},
    {20, 20, kTerminate, "\n"
         " **** PROBLEM WRITING TO OUTPUT FILE : {text:15} ! ****"},
    {21, 21, kOffending, "\n"
         " **** AN IMPROPER TIME STEP HAS BEEN ENTERED! ****\n"
         "      ( DELT MUST BE > 0.0 )"},
    {22, 22, kOffending, "\n"
         " **** YOU HAVE REFERENCED NODE {i1:4} ON THIS DATA CARD.  ****\n"
         "      THE FIRST CARD FOR SUBSYSTEM {i2:3} SAYS YOU HAVE ONLY {i3:4} NODES!"},
    {23, 23, kOffending, "\n"
         " **** YOU HAVE MORE THAN ONE PARALLEL THEVININ SOURCE AT THE SAME NODE! ****"},
    {24, 24, kOffending, "\n"
         " **** INVALID DATA LINE ****\n"
         "      CHECK MUTUAL DATA IN SS {i1:4} .\n"
         "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n"
         "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n"
         "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"},
    {25, 25, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} PHASES IN A TRANSFORMER IN SUBSYSTEM {i2:3}! ****"},
    {26, 26, kOffending, "\n"
         " **** INVALID NUMBER OF TRANSFORMER WINDINGS IN SUBSYSTEM {i1:3}! ****"},
    {27, 27, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} SETS OF MUTUALLY COUPLED BRANCHES! ****"},
    {28, 28, kOffending, "\n"
         " **** TRANSFORMER WINDING NODE NUMBERS EXCEED THE NUMBER OF NODES IN SUBSYSTEM # {i1:3}! ****"},
    {29, 29, kOffending, "\n"
         " **** WINDING NODE NUMBERS ARE NEGATIVE OR ARE BOTH 0 IN TRANSFORMER IN SUBSYSTEM # {i1:3}! ****"},
    {30, 30, kDimensions, "\n"
         " **** YOU HAVE OVER {i1:4} DISTRIBUTED TRANSMISSION LINES:( ****"},
    {31, 31, kDimensions, "\n"
         " **** THERE ARE MORE THAN {i1:4} PHASES ON LINE # {i2:4}! ****"},
    {32, 32, kOffending, "\n"
         " **** INVALID SUBSYSTEM NUMBER ON SENDING END OF LINE # {i1:4}! ****"},
    {33, 33, kOffending, "\n"
         " **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE # {i1:4}! ****"},
    {34, 34, kOffending, "\n"
         " **** THE FREQUENCY POINTS FOR LINE {i1:3} ARE NOT CORRECT! ****\n"
         "Check the Line/Cable Constants Sub-Page for the Line\n"
         "Model Options (Bergeron, Fre-Dep Phase, Fre-Dep Mode)!\n"
         "Ensure Fhigh is > Flow!"},
    {35, 35, kOffending, nullptr},
    {36, 36, kDimensions, "\n"
         " **** {i1:5} TIME STEPS ARE REQUIRED FOR LINE {i2:3}! ****\n"
         "       ONLY {i3:4} HAVE BEEN DIMENSIONED!"},
    {37, 37, kOffending, "\n"
         " **** INVALID DATA LINE ****\n"
         "      CHECK DISTRIBUTED TRANSMISSION LINE DATA. \n"
         "     ( DID YOU REMEMBER THE TERMINATING '/' AT THE END OF ALL DATA LINES? )\n"
         "     ( DID YOU PLACE A 'C' OR 'c' AT THE BEGINNING OF COMMENT CARDS? )\n"
         "     ( DID YOU PLACE AN 'O' WHERE A '0' SHOULD HAVE BEEN? )"},
    {38, 38, kOffending, "\n"
         " **** YOU HAVE REFERENCED NODE {i1:4} IN YOUR TRANSMISSION LINE DATA! ****\n"
         "      THE FIRST CARD FOR SUBSYSTEM {i2:3} SAYS YOU HAVE ONLY {i3:4} NODES!"},
    {39, 39, kOffending, "\n"
         " **** INVALID NODE NUMBERS FOR LINE # {i1:4}! ****"},
    {40, 40, kContinue, nullptr},
    {101, 101, kPlain, "\n"
         " **** NON-VALID RESPONSE ****"},
    {102, 102, kPlain, "\n"
         " **** PLEASE TRY AGAIN ****"},
    {103, 103, kPlain, "\n"
         " **** INPUT FILE {text:10} DOES NOT EXIST! ****\n"
         ""},
    {104, 104, kContinue, "\n"
         " **** YOU HAVE ASKED FOR MORE THAN THE DIMENSIONED NUMBER OF OUTPUT CHANNELS ({i1:4})! ****\n"
         "      ONLY THE MAXIMUM WILL BE PROVIDED!\n"
         " **** PLEASE ENSURE THAT NO OGB NUMBER GREATER THAN {i1:4} IS REFERENCED! ****"},
    {105, 105, kContinue, "\n"
         " **** THE LAST LINE IN THE DATA FILE SHOULD BE VARS! ****\n"
         "      THEY HAVE BEEN ASSUMED TO BE 0.0!"},
    {106, 106, kPlain, "\n"
         " **** PROBLEM WITH SNAP-SHOT FILE {text:10} ! ****\n"
         "      ( DOES THIS FILE EXIST? )\n"
         "      PLEASE RE-ENTER SNAP FILE NAME:"},
    {107, 107, kPlain, "\n"
         " **** INCOMPATIBLE SNAP-SHOT FILE {text:10} ! ****\n"
         "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KALVO!\n"
         "      PLEASE TAKE A NEW SNAP-SHOT WITH THIS VERSION"},
    {108, 108, kPlain, "\n"
         " **** THIS IS YOUR LAST CHANCE! ****\n"
         ""},
    {109, 109, kContinue, "\n"
         " **** CHECK TRAVEL TIME DATA ON LINE {i1:3} MODE {i2:3}! ****\n"
         "      THE TRAVEL TIME IS LESS THAN ONE TIME STEP FOR THIS MODE!\n"
         "      IT HAS BEEN CHANGED TO ONE TIME STEP!"},
    {110, 110, kContinue, nullptr},
    {201, 201, kPlain, "\n"
         " **** {i1:4} MULTIPLE RUNS ARE COMPLETED ****\n"
         " **** NOW TO GENERATE OUTPUT FOR THE OPTIMUM RUN ****\n"
         ""},
    {202, 202, kPlain, "\n"
         " **** MULTIPLE RUN # {i1:4} STARTING ****\n"
         ""},
    {203, 203, kPlain, "\n"
         "Number of Matrix Switchings in SS# {i1:3} is: {i2:8}"},
    {204, 204, kPlain, "\n"
         " **** RUN # {i1:4} COMPLETED OUT OF {i2:4} TOTAL ****\n"
         ""},
    {205, 205, kPlain, "      VAR({i1:4}) IS = {r1:G14.8}"},
    {206, 206, kPlain, "      OGB({i1:4}) WAS = {r1:G14.8} FOR THIS RUN "},
    {207, 207, kPlain, "      THE {text:3}IMUM OGB # SO FAR = {r1:G14.8}.\n"
         "      THIS WAS GENERATED DURING RUN # {i1:4}\n"
         "\n"
         ""},
    {208, 214, kPlain, "\n"
         " **** SNAPSHOT WRITTEN TO FILE: {text:32}\n"
         ""},
    {215, 215, kPlain, "{text}"},
    {216, 216, kPlain, "\n"
         " ****  TIME IS PLOTTED IN MICROSECONDS ****\n"
         ""},
    {217, 217, kPlain, "           {text:53}"},
    {218, 218, kPlain, "{r1:F11.6}{text:53}"},
    {219, 219, kPlain, " => This run is {i1:3}% complete."},
    {220, 220, kPlain, "\n"
         "          {r1:G10.3}                                       {r2:G10.3}"},
    {221, 221, kContinue, "\n"
         " **** WARNING!  --- {i1:7} OUTPUT POINTS WILL BE GENERATED! ****\n"
         "                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !"},
    {222, 222, kPlain, "\n"
         " **** PROBLEM IN READING OFFENDING DATA LINE FROM INPUT FILE! ****\n"
         ""},
    {223, 223, kPlain, " **** MATRIX TRIANGULARIZED {i1:5}TH TIME IN SUBSYSTEM: {i2:4} ( AT NODE {i3:4} ! ) ****"},
    {224, 224, kPlain, "Voltage chatter in ss# {i1:3} node# {i2:5}"},
    {225, 225, kPlain, " **** CHATTER DETECTED IN CURRENT FROM NODE {i1:4} TO GROUND IN SS {i2:3} ! ****"},
    {226, 226, kPlain, " **** CHATTER DETECTED IN CURRENT FROM NODE {i1:4} TO NODE {i2:4} IN SS {i3:3} ! ****"},
    {227, 227, kPlain, "Current chatter in ss#{i1:3} br# {i2:5}"},
    {228, 228, kContinue, "\n"
         " **** WARNING!  --- {i1:7} OUTPUT POINTS WILL BE GENERATED DURING THE LAST MULTIPLE RUN! ****\n"
         "                MORE THAN 2000 POINTS IS CONSIDERED EXCESSIVE !"},
    {229, 229, kContinue, "\n"
         " **** WARNING!  --- {i1:7} SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES DURING THE LAST MULTIPLE RUN! ****\n"
         "                MORE THAN 10 IS CONSIDERED EXCESSIVE !"},
    {230, 230, kContinue, "\n"
         " **** WARNING!  --- {i1:7} SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****\n"
         "                MORE THAN 10 IS CONSIDERED EXCESSIVE !"},
    {232, 232, kPlain, "\n"
         " KALVO AC & DC Simulation run on {i1:4}-{i2:02}-{i3:02}"},
    {233, 233, kPlain, " The Current Time is  {i1:02}:{i2:02}:{i3:02}\n"
         "\n"
         ""},
    {234, 234, kPlain, "\n"
         "         Input file: {text:34}"},
    {235, 235, kPlain, "\n"
         "           Snapshot: {text:20}"},
    {236, 236, kPlain, "        Output file: {text:34}"},
    {237, 237, kPlain, "Multiple run output: {text:34}"},
    {238, 238, kPlain, "\n"
         "         Start Date: {i1:4}-{i2:02}-{i3:02}"},
    {239, 239, kPlain, "         Start Time: {i1:02}:{i2:02}:{i3:02}"},
    {240, 240, kPlain, "          Stop Time: {i1:02}:{i2:02}:{i3:02}"},
    {241, 241, kPlain, "       Elapsed Time: {i1:02}:{i2:02}:{i3:02}.{r1n:03}\n"
         "\n"
         ""},
    {242, 242, kPlain, "\n"
         " **** SIN WAVE SIGNAL OF FREQ = {r1:G11.4} & AMPLITUDE {r2:G11.4} ****"},
    {243, 243, kPlain, "\n"
         " **** SQUARE WAVE SIGNAL OF FREQ = {r1:G11.4} & AMPLITUDE {r2:G11.4} ****"},
    {244, 244, kPlain, "\n"
         " ****{i1:3} HARMONIC FUNCTION GENERATOR BASED ON F ={r1:G11.4} ****"},
    {245, 245, kPlain, " AND STARTING AT F ={r1:G11.4} HERTZ."},
    {246, 246, kPlain, " **** EACH HARMONIC HAS AN AMPLITUDE OF {r1:G11.4}"},
    {247, 247, kPlain, " {i1:2} PERIODS OF {r1:G11.4}SECS START AT TIME ={r2:G11.4}"},
    {248, 248, kContinue, " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****\n"
         "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE"},
    {249, 249, kPlain, "\n"
         " **** WARNING ****\n"
         " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {r1n:3} CONNECTED TO BUSSES:  {i1:3} {i2:3} {i3:3}"},
    {251, 251, kContinue, " PARAMETER XA EXCEEDS RANGE 0.05<XA<0.35"},
    {252, 252, kContinue, " PARAMETER XMD EXCEEDS RANGE 0.50<XMD<2.0"},
    {253, 253, kContinue, " PARAMETER XKF EXCEEDS RANGE 0.0<XKF<2.0"},
    {254, 254, kContinue, " PARAMETER XF EXCEEDS RANGE 0.02<XF<0.4"},
    {255, 255, kContinue, " PARAMETER XMQ EXCEEDS RANGE 0.1<XMQ<1.5"},
    {256, 256, kContinue, " PARAMETER XKQ EXCEEDS RANGE 0.04<XKQ<0.5"},
    {257, 257, kContinue, " PARAMETER RA EXCEEDS RANGE 0.0<RA<0.1"},
    {258, 258, kContinue, " PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1"},
    {259, 259, kContinue, " PARAMETER RKD EXCEEDS RANGE 0.001<RKD<0.1"},
    {260, 260, kContinue, " PARAMETER RKQ EXCEEDS RANGE 0.001<RKQ<0.1"},
    {261, 261, kContinue, " DAMPING SHOULD BE IN THE RANGE 0.0<D<0.05\n"
         " IT HAS BEEN DIVIDED BY W0 "},
    {262, 262, kContinue, " CONSPD ARGUMENT VALUE SHOULD BE ENTERED IN RAD/SEC"},
    {263, 263, kPlain, " FWAV22 MEASURING {r1:F6.2}KV BUS DETECTS{r2:F5.3} PU UNBALANCE"},
    {264, 264, kContinue, " ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"},
    {265, 265, kContinue, "\n"
         " ***WARNING*** SUBROUTINE SVG168 REQUIRES THAT SIZE=1.0\n"
         " IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.\n"
         "   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.\n"
         ""},
    {266, 266, kContinue, "\n"
         " ***WARNING*** SUBROUTINE SVG81  REQUIRES THAT SIZE=1.0\n"
         " IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.\n"
         "   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.\n"
         ""},
    {267, 267, kContinue, "\n"
         " *** CHECK DIODE2 BETWEEN NODES {i1:3} & {i2:3} IN SUBSYSTEM {i3:3}\n"
         " MAY BE NUMERICALLY UNSTABLE SINCE IDK = 1"},
    {268, 268, kPlain, " **** SAFETY TURN OFF IN THYR25 BETWEEN NODES {i1:3} AND {i2:3} IN SS {i3:3} !"},
    {269, 269, kContinue, "\n"
         " ***WARNING*** SUBROUTINE TSC123 REQUIRES THAT SIZE=1.0\n"
         " IF THE SYSTEM AND COMPENSATOR SUBSYSTEMS ARE THE SAME.\n"
         "   SIZE HAS BEEN RESET TO 1.0 AND WE WILL CONTINUE.\n"
         ""},
    {270, 270, kPlain, "\n"
         "\n"
         " **** SCREEN PRINT PLOTTING, MATRIX TRIANGULARIZATION,\n"
         " AND CHATTER DETECTION MESSAGES HAVE BEEN DISABLED! ****\n"
         ""},
    {271, 271, kPlain, "\n"
         "\n"
         " ****  WARNING!  ****\n"
         " ****  THIS RUN DOES NOT GENERATE ANY OUTPUT!  ****\n"
         ""},
    {272, 272, kPlain, " ****** TRANSITION TO CONSTANT VOLTAGE IN SARC20! *****\n"
         "    VIGN = {r1:F12.6}   VP IS {r2:F12.6}"},
    {273, 273, kPlain, " ****** TRANSITION TO SLOPED REGION IN SARC20! *****\n"
         "    VIGN = {r1:F12.6}   VP IS {r2:F12.6}"},
    {274, 274, kPlain, " *** ARC RE-ESTABLISHED AT {r1:F12.6} KV. (SARC20) *** "},
    {275, 275, kPlain, " *** VIGN = {r1:F12.6}, VP = {r2:F12.6}\n"
         ""},
    {276, 276, kPlain, " ****** WARNING! TOO MANY POLE/ZEROES FOR THE\n"
         "FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!\n"
         "ONLY {i1:3} POINTS WILL BE USED!"},
    {301, 301, kPlain, "\n"
         " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n"
         " ENTER 0 FOR DATA,  1 FOR SNAPSHOT:"},
    {302, 302, kPlain, "\n"
         " IS A SNAPSHOT REQUIRED? \n"
         " ENTER 0 FOR NO SNAPSHOT,\n"
         "       1 FOR A SINGLE SNAP,\n"
         "      -1 FOR INCREMENTAL SNAPS TO SAME FILE,\n"
         "      -2 FOR INCREMENTAL SNAPS TO NEW FILES:"},
    {303, 303, kPlain, "\n"
         " ENTER INCREMENTAL TIME TO FIRST SNAPSHOT:"},
    {304, 304, kPlain, "\n"
         " ENTER FILENAME FOR END OF RUN SNAPSHOT:"},
    {305, 305, kPlain, "\n"
         " ENTER MAP FILE NAME:"},
    {306, 306, kPlain, "\n"
         " DO YOU WANT TO RE-LABEL THE OUTPUT OF TIME TO START AT 0.0,\n"
         " OR DO YOU WANT TIME TO START AT THE SNAPSHOT TIME?\n"
         " ( THE VARIABLE 'TIME' IS NOT RE-LABELLED, ONLY THE OUTPUT OF TIME )\n"
         " ENTER 0 TO NOT RE-LABEL TIME,\n"
         " ENTER 1 TO RE-LABEL TIME TO START FROM 0.0: "},
    {307, 307, kPlain, "\n"
         " IS OUTPUT FILE REQUIRED?\n"
         " ENTER 0 FOR NO OUTPUT FILE,\n"
         "       1 TO WRITE AN OUTPUT FILE:"},
    {308, 308, kPlain, "\n"
         " ENTER OUTPUT FILE NAME:"},
    {309, 309, kPlain, "\n"
         " TO WRITE A SCREEN PLOT, ENTER 1,\n"
         " ENTER 0 TO PREVENT A SCREEN PLOT: "},
    {310, 310, kPlain, "\n"
         " ENTER NUMBER OF RUNS REQUIRED:"},
    {311, 311, kPlain, "\n"
         " ENTER NUMBER OF GLOBAL SUBSTITUTION VARIABLES: "},
    {312, 312, kPlain, "\n"
         " ENTER GLOBAL SUBSTITUTION VARIABLES ONE AT A TIME: "},
    {313, 313, kPlain, "\n"
         " ENTER: 0 FOR RANDOM, 1 FOR SEQUENTIAL VARIATION OF VAR NUMBERS: "},
    {314, 314, kPlain, "\n"
         " ENTER OUTPUT OGB COLUMN NUMBER ( 1 - {i1:4} ) TO BE MAXIMIZED OR MINIMIZED:"},
    {315, 315, kPlain, "\n"
         " ENTER: 0 TO MINIMIZE, 1 TO MAXIMIZE +VE OUTPUT:"},
    {316, 316, kPlain, "\n"
         " ONLY THE LAST RUN OF MULTIPLE RUNS CAN PRODUCE A SCREEN PLOT."},
    {317, 317, kPlain, "\n"
         " ENTER FILENAME TO PICK UP SNAPSHOT:"},
    {318, 318, kPlain, "\n"
         " THIS CASE WILL START AT T = {r1:G13.6} SECONDS\n"
         " ENTER NEW FINISH TIME:"},
    {319, 319, kPlain, "\n"
         " {i1:4} OUTPUT CHANNELS WILL BE PRINTED, ENTER NEW NUMBER OF CHANNELS:"},
    {320, 320, kPlain, "\n"
         " YOU ARE LIMITED TO {i1:4} OUTPUT CHANNELS, TRY AGAIN"},
    {321, 321, kPlain, "\n"
         " ENTER NUMBER OF VARIABLES TO VARY DURING MULTIPLE RUNS ( 1 OR 2 ):"},
    {401, 402, kTerminate, "\n"
         " **** SORRY, MAXIMUM OF FOUR ATTEMPTS ALLOWED ****\n"
         ""},
    {403, 403, kTerminate, "\n"
         "\n"
         " *************************************************\n"
         " ** DISCREPANCY FOUND BETWEEN ARRAY DIMENSIONING\n"
         " PARAMETERS IN KALVO MAINLINE AND SUBROUTINE {text:6}!\n"
         "\n"
         " PROBABLE CAUSE : MAINLINE AND {text:6} WERE COMPILED\n"
         " WITH DIFFERENT VERSIONS OF KVO.E!\n"
         " *************************************************"},
    {404, 404, kTerminate, "\n"
         " **** YOU HAVE USED {i1:5} LOCATIONS IN YOUR STOR ARRAY, BUT ONLY {i2:5} ARE DIMENSIONED! ****\n"
         "{DIMS}"},
    {405, 405, kTerminate, "\n"
         " **** INTERFACE BRANCH FOR B6P110 VALVE GROUP # {i1:3}IN SUBSYSTEM {i2:3} IS NOT\n"
         "      SPECIFIED IN THE DATA FILE! ****"},
    {406, 406, kTerminate, "\n"
         " ****{i1:3}BY{i1:3}MATRIX GREATER THAN {i2:3} BY {i2:3}\n"
         "      CHECK DISTRIBUTED LINE INPUT DATA"},
    {407, 407, kTerminate, " DIAGONAL ELEMENT{i1:3}IN{i2:3}BY{i2:3}MATRIX IS 0\n"
         "      CHECK DISTRIBUTED LINE INPUT DATA"},
    {408, 408, kTerminate, "\n"
         " **** CHECK INPUT DATA FOR ESYS65 ! ***\n"
         " IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !\n"
         " * ERROR IN ESYS65 CONNECTED TO NODES {i1:3} ,{i2:3} AND {i3:3} IN SUBSYSTEM {r1n:3} *\n"
         ""},
    {409, 409, kTerminate, "\n"
         " **** CHECK INPUT DATA FOR ESYS65 ! ***\n"
         " IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !\n"
         " * ERROR IN ESYS65 CONNECTED TO NODES {i1:3} ,{i2:3} AND {i3:3} IN SUBSYSTEM {r1n:3} *\n"
         ""},
    {410, 410, kTerminate, "\n"
         " **** CHECK INPUT DATA FOR ESYS65 ! ***\n"
         " THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! \n"
         " * ERROR IN ESYS65 CONNECTED TO NODES {i1:3} ,{i2:3} AND {i3:3} IN SUBSYSTEM {r1n:3} *\n"
         ""},
    {411, 411, kTerminate, "\n"
         " **** G6P110 VALVE BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3}\n"
         " IS NOT CORRECTLY ENTERED. CHECK DATA FILE & G6P110 ARGUMENT LIST"},
    {412, 412, kTerminate, "\n"
         " **** WARNING ****\n"
         " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {r1n:3} CONNECTED TO BUSSES: {i1:3} {i2:3} {i3:3} \n"
         " PARAMETER X1 MUST BE LESS THEN XD,XD1, AND XD11 !"},
    {413, 413, kTerminate, "\n"
         " **** WARNING ****\n"
         " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {r1n:3} CONNECTED TO BUSSES: {i1:3} {i2:3} {i3:3} \n"
         " PARAMETERS XD,XD1,AND XD11 MUST OBEY: XD>XD1>XD11 !"},
    {414, 414, kTerminate, "\n"
         " **** WARNING ****\n"
         " CHECK MAC100 SYNC MACHINE DATA FOR SUBSYSTEM {r1n:3} CONNECTED TO BUSSES: {i1:3} {i2:3} {i3:3} \n"
         " PARAMETERS XQ,AND XQ11 MUST OBEY: XQ>XQ11 !"},
    {415, 415, kTerminate, " PARAMETER RF CANNOT BE ZERO  0.0001<RF<0.1"},
    {416, 416, kTerminate, " VOLT BASE TOO LOW AT {r1:G13.8} KV"},
    {417, 417, kTerminate, " CURRENT BASE TOO LOW AT {r1:G13.8} KA"},
    {418, 418, kTerminate, " INERTIA MUST BE GREATER THAN 0.0"},
    {419, 419, kTerminate, " ROTOR SPEED BASE CANNOT BE ZERO"},
    {420, 420, kTerminate, "\n"
         " *************************************************\n"
         " ************ ERROR IN FUNCTION Q3PH2! ***********\n"
         "   YOU CANNOT MONITOR THE REACTIVE POWER AT GROUND\n"
         " BECAUSE THE VOLTAGE IS 0.0!\n"
         " PLEASE CORRECT DATA AND DSDYN FILES.\n"
         " *************************************************"},
    {421, 421, kTerminate, "\n"
         " *************************************************\n"
         " ************ ERROR IN FUNCTION P3PH2! ***********\n"
         "   YOU CANNOT MONITOR THE REAL POWER AT GROUND\n"
         " BECAUSE THE VOLTAGE IS 0.0!\n"
         " PLEASE CORRECT DATA AND DSDYN FILES.\n"
         " *************************************************"},
    {422, 422, kTerminate, "\n"
         " **** YOU HAVE EITHER TS, WO OR VR EQUAL ZERO ****\n"
         "      IN ARGUMENT OF FWAV22 SUBROUTINE"},
    {423, 423, kTerminate, "\n"
         " **** ERROR IN SVG168 ****  -   CHECK FREQ VALUE."},
    {424, 424, kTerminate, "\n"
         " **** ERROR IN SVG168 ****  -   CHECK  VP  VALUE."},
    {425, 425, kTerminate, "\n"
         " **** ERROR IN SVG81  ****  -   CHECK FREQ VALUE."},
    {426, 426, kTerminate, "\n"
         " **** ERROR IN SVG81  ****  -   CHECK  VP  VALUE."},
    {427, 427, kTerminate, "\n"
         " **** SWINT5 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!\n"
         " CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {428, 428, kTerminate, "\n"
         " **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !\n"
         " CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {429, 429, kTerminate, "\n"
         " **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !\n"
         " CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {430, 430, kTerminate, "\n"
         " **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!\n"
         " CHECK SWINT5 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {431, 431, kTerminate, "\n"
         " *** CHECK DIODE2 BETWEEN NODES {i1:3} & {i2:3} IN SUBSYSTEM {i3:3}\n"
         " BRANCH INCORRECTLY SPECIFIED!"},
    {432, 432, kTerminate, "\n"
         " **** THYR25 REQUIRES A RESISTANCE TO BE ENTERED IN THE DATA FILE!\n"
         " CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {433, 433, kTerminate, "\n"
         " **** MINIMUM SWITCH RESISTANCE ALLOWED IS 0.005 OHMS !\n"
         " CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {434, 434, kTerminate, "\n"
         " **** SWITCH ON RESISTANCE MUST BE < OFF RESISTANCE !\n"
         " CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {435, 435, kTerminate, "\n"
         " **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!\n"
         " CHECK THYR25 DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {436, 436, kTerminate, "\n"
         " **** IF YOU HAVE TRANSFORMER WINDINGS AT NODE:{i1:3}\n"
         " IN SUBSYSTEM {i2:3} THEY SEEM ISOLATED FROM GROUND\n"
         " SO TRY ADDING NODE TO GROUND BRANCHES"},
    {437, 437, kTerminate, "\n"
         " SUBSYSTEM {i1:3} NEEDS TO BE GROUNDED!\n"
         " SO TRY ADDING NODE TO GROUND BRANCHES"},
    {438, 438, kTerminate, "\n"
         " **** SUBSYSTEM {i1:3} IS ILL - CONDITIONED!\n"
         " THIS MEANS YOU HAVE EXTREMELY SMALL IMPEDANCES WHICH DOMINATE THE CONDUCTANCE MATRIX!\n"
         " THE RESULT IS A ZERO DIAGONAL DURING THE GAUSSIAN ELIMINATION!"},
    {439, 439, kTerminate, "\n"
         " *** ERROR IN TSAT21 IN SUBSYSTEM {i1:4} ! ***\n"
         " PLEASE CHECK NODE NUMBERS .\n"
         ""},
    {440, 440, kTerminate, "\n"
         " **** ERROR IN TSC123 ****  -   CHECK FREQ VALUE."},
    {441, 441, kTerminate, "\n"
         " **** ERROR IN TSC123 ****  -   CHECK  VP  VALUE."},
    {442, 442, kTerminate, "\n"
         " **** ERROR IN TSC123 ****  -   NTSC MUST BE > 0!"},
    {443, 443, kTerminate, "\n"
         " **** SUBROUTINE TURB95 CAN HANDLE FROM 2 TO{i1:5} MASSES\n"
         "      YOU ASKED FOR{i2:5} MASSES ! "},
    {444, 444, kTerminate, "\n"
         " **** SUBROUTINE TURB95 NEEDS AT LEAST ONE TURBINE ! ****"},
    {445, 445, kTerminate, "\n"
         " **** SUBROUTINE TURB95 CANNOT READ YOUR DATA ! ****"},
    {446, 446, kTerminate, " CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}"},
    {447, 447, kTerminate, " CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}\n"
         " SERIES COMPENSATING RESITOR TOO LARGE!"},
    {448, 448, kTerminate, " CHECK FOR AN ERROR IN VZNINT SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}\n"
         " REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !"},
    {449, 449, kTerminate, "\n"
         " **** ONLY UP TO THREE THYR25,SWINT5 OR VZNINT CALLS ARE ALLOWED BETWEEN ANY TWO NODES!\n"
         " CHECK VZNINT DATA BETWEEN NODES {i1:3} AND {i2:3} IN SUBSYSTEM {i3:3} !"},
    {451, 451, kTerminate, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}"},
    {452, 452, kTerminate, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}\n"
         " SERIES COMPENSATING RESITOR TOO LARGE!"},
    {453, 453, kTerminate, " CHECK FOR AN ERROR IN VZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}\n"
         " REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !"},
    {454, 454, kTerminate, " CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}"},
    {455, 455, kTerminate, " CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}\n"
         " SERIES COMPENSATING RESITOR TOO LARGE!"},
    {456, 456, kTerminate, " CHECK FOR AN ERROR IN  ZNO   SURGE ARRESTER IN SUBSYSTEM {i1:3}\n"
         " POSITIONED BETWEEN NODES :{i2:3} AND {i3:3}\n"
         " REQUIRE RESISTIVE BRANCH FOR ARRESTER TO BE ENTERED IN THE DATA FILE !"},
    {457, 457, kTerminate, "\n"
         " **** PROBLEM WITH SNAP-SHOT FILE {text:10} ! ****\n"
         "      ( HAS THIS FILE BEEN DELETED OR IS IT BEING USED? )"},
    {458, 458, kTerminate, "\n"
         " **** PROBLEM WITH SNAP-SHOT FILE {text:10} ! ****\n"
         "      THIS SNAPSHOT WAS WRITTEN WITH A DIFFERENT VERSION OF KALVO!"},
    {459, 459, kTerminate, "\n"
         "\n"
         " *************************************************\n"
         " ************ ERROR IN FUNCTION Q3PH2! ***********\n"
         "   YOU CANNOT MONITOR THE REAL POWER THROUGH \n"
         " BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.\n"
         " PLEASE CORRECT DATA AND DSDYN FILES.\n"
         " *************************************************"},
    {460, 460, kTerminate, "\n"
         "\n"
         " *************************************************\n"
         " ************ ERROR IN FUNCTION P3PH2! ***********\n"
         "   YOU CANNOT MONITOR THE REAL POWER THROUGH \n"
         " BRANCHES IDENTIFIED WITH NEGATIVE NODE NUMBERS.\n"
         " PLEASE CORRECT DATA AND DSDYN FILES.\n"
         " *************************************************"},
    {461, 461, kTerminate, "\n"
         "\n"
         " *************************************************\n"
         " *********** ERROR IN FUNCTION CRMS10! ***********\n"
         "   YOU CANNOT MONITOR THE CURRENT THROUGH BRANCHES\n"
         " IDENTIFIED WITH NEGATIVE NODE NUMBERS.\n"
         " PLEASE CORRECT DATA AND DSDYN FILES+.\n"
         " *************************************************"},
    {462, 462, kTerminate, "\n"
         " *** SARC20 REQUIRES A RESISTANCE BETWEEN POSITIVE NODES IN BRANCH DATA!\n"
         " *** CHECK FOR AN ERROR IN SARC20 IN SUBSYSTEM {i1:3}, BETWEEN NODES :{i2:3} AND {i3:3} !\n"
         ""},
    {463, 463, kTerminate, "\n"
         " **** YOU HAVE EXCEEDED THE MAXIMUM NUMBER OF SWITCH BRANCHES IN SUBSYSTEM {i1:3}!\n"
         " REDIMENSION ND17 ( IT IS CURRENTLY {i2:3} ) IN KVO.D"},
    {464, 470, kDimensions, nullptr},
};

}  // namespace

// The span covers the whole static table, so it stays valid for the life of the program. Its rows
// appear in the order they are written above.
std::span<const CatalogueRow> catalogue_rows() { return kRows; }

// Returns a pointer into the static table, or nullptr when no row covers msgno. For example, 210
// finds the row 208 to 214, while 0, negative numbers, 231 and 471 find nothing.
const CatalogueRow* find_catalogue_row(int msgno) {
  // The search is a linear scan with inclusive bounds, and the first row whose range contains
  // msgno wins. If a new row overlaps an existing range, the earlier row hides it for the shared
  // numbers. Keeping the ranges disjoint keeps every row reachable.
  for (const CatalogueRow& r : kRows)
    if (msgno >= r.first && msgno <= r.last) return &r;
  // Reached for any number outside every range, including numbers in the gaps between the hundreds
  // blocks.
  return nullptr;
}

}  // namespace kalvo
