// Every fault of the case sections that a bad file can cause: each stops the
// run with its message, the routine's name and, for context code 1 or 2, the
// last line read with the data or map file name; none crashes.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "case_read_util.hpp"
#include "include/fnames.hpp"
#include "include/s0.hpp"
#include "input/case_input.hpp"
#include "input/data_lines.hpp"
#include "input/model_data.hpp"

namespace kalvo {
namespace {

// An integer as free-format console lines write it: right-aligned in 12.
std::string I(long long v) {
  // Pads on the left to a width of 12, so I(11) gives ten spaces then "11". The ternary leaves a
  // number of 12 or more characters unpadded, which also keeps the unsigned subtraction from
  // wrapping.
  std::string s = std::to_string(v);
  return std::string(s.size() < 12 ? 12 - s.size() : 0, ' ') + s;
}

// The default map name for every row. Row::file falls back to it, and rows of Ctx::Map always have
// their reported map file compared against it.
const std::string kMap = "case.map";
const std::string kPage = "p.dta";

// Map file head: small dimensions, so that the bounds are easy to pass.
std::string Head(const std::string& extra_dims = "") {
  // Indented: "C" in the first column would make a line a comment.
  return "DIMENSIONS:\n"
         " NODES = 4\n SUBSYS = 2\n BRANCHES = 3\n NNODES = 12\n SUBSYSPAGE = 3\n OGBS = 2\n"
         " STOL = 2\n STOI = 2\n STOF = 2\n STOC = 2\n CX = 2\n CXMAP = 3\n TX = 2\n TXRX = 2\n"
         " CSCS = 2\n CSCR = 2\n" +
         extra_dims +
         "PARAMETERS:\n"
         "TIME_STEP = 5.0E-5\nPRINT_STEP = 1.0E-3\nFINISH_TIME = 0.01\n";
}
// A count of two subsystems, then their node counts 4 and 2, as the SUBSYSDIM rows below bear out:
// "2 2 2" makes node 3 too large, and "2 5 -1" fails on both sizes.
const std::string kSubsysdim = "SUBSYSDIM:\n2 4 2\n";
// One page in subsystem 1 whose local nodes 1, 2, 3 are its nodes 1, 2, 3.
const std::string kPage1 = "MAP: p.dta\n1 3 1 2 3\n0 0\n";
// A map of the given body and one page of the given text.
std::string WithPage(const std::string& page_entry = kPage1) { return Head() + kSubsysdim + page_entry + "ENDCASE:\n"; }

// The context a stop report must carry. None means no last line at all. Data means a last line
// plus the data file name checked against Row::file. Map means a last line plus the map file name,
// checked against kMap.
enum class Ctx { None, Data, Map };

// One faulty input and the stop it must produce. The loop in the test below reads the fields in
// the order run, second_run, then the default case read.
struct Row {
  // Also the key that BlockFile looks up, so renaming a block row changes the file it gets.
  const char* what;
  // When empty, no case.map is written, and the read fails at OPENFILE; the "map file missing" row
  // relies on this.
  std::string map;       // the map file (none when empty)
  // Even an empty text is written, with "ENDPAGE:" appended, because the first run's case scan
  // opens the page.
  std::string page;      // p.dta (none when empty)
  // Compared with the routine name that ParseStop finds in the banner.
  std::string routine;   // routine named by the stop
  Ctx ctx;
  // Only the last lines before the banner must match. Earlier console output is not checked, so a
  // row lists just the lines that are its own.
  std::vector<std::string> message;  // the last lines before the banner
  // Checked only when ctx is not None. An empty value then requires an empty last line, as in the
  // 101-row matrix row.
  std::string last_line = "";        // the last line read (context 1 and 2)
  // Checked only for Ctx::Data rows; block rows set it to "t.dta", and page rows to kPage.
  std::string file = kMap;           // the file named (context 1 and 2)
  // When set, the loop writes t.dta from BlockFile and sets CURRUN to 1. It then captures this
  // function in place of a case read.
  std::function<void()> run = {};    // what reads: READDATA when empty
  // These rows expect the section readers, not the first run's scan, to meet the early end of
  // file. They hit "Unexpected End_Of_File" where the first-run row meets RDCMNT's message.
  bool second_run = false;           // read as run 2 after a good run 1
};

// READXY or READMATX on t.dta opened as a page file would be.
std::function<void()> Block(std::function<void()> reader) {
  // The reader is captured by value, so the returned function stays valid after Block returns. The
  // name is set before OPENFILE, and the rows expect "t.dta" as the reported data file.
  return [reader] {
    DATAFNAME = "t.dta";
    OPENFILE();
    reader();
  };
}
// Globals, so the reader lambdas can use them without capturing. Every block row shares them; none
// depends on their contents beforehand.
std::array<double, 400> g_x{}, g_y{}, g_a{};
// Asks for n pairs. Xy(3) against BlockFile's single pair gives "Expecting 3 pairs but found only
// 1".
std::function<void()> Xy(int n) {
  return Block([n] { READXY(n, g_x, g_y); });
}
// Matx(2, 2) against a one-row block reports 1 row found. Matx(101, 1) exceeds the limit of 100
// rows that the matching row expects.
std::function<void()> Matx(int rows, int cols) {
  return Block([rows, cols] { READMATX(rows, cols, g_a); });
}

// Builds a fresh table on each call. Most rows append their sections to the same head h, so a
// row's dimensions are those of Head() unless it writes its own.
std::vector<Row> Rows() {
  const std::string h = Head();
  const std::string ss = kSubsysdim;
  // Rows run in table order on one fixture, and the test resets input and files between them, so
  // no row depends on an earlier one.
  return {
      // ---- map file and dispatcher
      {"map file missing", "", "", "OPENFILE", Ctx::None,
       {" ***ERROR** KALVO: Error while opening file for read: case.map"}, "", kMap, {}},
      {"page file missing", h + ss + "MAP: gone.dta\n1 3 1 2 3\n0 0\nENDCASE:\n", "", "OPENFILE", Ctx::None,
       {" ***ERROR** KALVO: Error while opening file for read: gone.dta"}},
      {"page entry naming the map file", h + ss + "MAP: case.map\n1 3 1 2 3\n0 0\nENDCASE:\n", "", "OPENFILE",
       Ctx::Data, {" ERROR: Opening a file that is being read already: case.map"}, "MAP: case.map"},
      {"page naming itself", WithPage(), "MAP: p.dta\n", "OPENFILE", Ctx::Data,
       {" ERROR: Opening a file that is being read already: p.dta"}, "MAP: p.dta", kPage},
      {"end of file before ENDCASE:", h + ss, "", "RDCMNT", Ctx::Data,
       {" End_Of_File while reading data file case.map"}, "2 4 2"},
      // The first run's case scan meets any early end of file first.
      {"end of file in a section, first run", h + "MOGBS:\n2 1\n", "", "RDCMNT", Ctx::Data,
       {" End_Of_File while reading data file case.map"}, "2 1"},
      // A later run reads without the scan: the readers meet it.
      {"end of file in MOGBS:", h + "MOGBS:\n2 1\n", "", "RDMOGB", Ctx::Data, {" Unexpected End_Of_File"}, "2 1",
       kMap, {}, true},
      {"bad value in IOGBS:", h + "IOGBS:\n2 1 x\nENDCASE:\n", "", "RDIOGB", Ctx::Data,
       {" Error while reading data"}, "2 1 x"},
      // Ten output channels are allocated for the two declared.
      {"MOGBS: count above the output channels", h + "MOGBS:\n11 1\nENDCASE:\n", "", "RDMOGB", Ctx::Data,
       {" Too many output channels in MOGBS: " + I(11) + " > " + I(10)}, "11 1"},
      {"MOGBS: channel out of range", h + "MOGBS:\n2 1 11\nENDCASE:\n", "", "RDMOGB", Ctx::Data,
       {" Invalid output channel number in MOGBS: " + I(11), " Errors occurred in MOGBS: section of map file"},
       "2 1 11"},
      {"end of file in OGBList:", h + "OGBList:\nfirst channel\n", "", "RDOGBLIST", Ctx::Data,
       {" Unexpected End_Of_File"}, "first channel", kMap, {}, true},
      {"bad count in DATAStruct:", h + "DATAStruct:\nx\nENDCASE:\n", "", "DATASTRUCT", Ctx::Data,
       {" Error while reading data"}, "x"},
      {"end of file in DATAStruct:", h + "DATAStruct:\n3\none\n", "", "DATASTRUCT", Ctx::Data,
       {" Unexpected End_Of_File"}, "3", kMap, {}, true},
      {"ENDCASE: in a page", WithPage(), "BRANCHES:\nENDCASE:\n", "ENDCASE", Ctx::Data,
       {" Missplaced ENDCASE: keyword in data file", " Probably this should have been an ENDPAGE:"}, "ENDCASE:",
       kPage},
      {"nodes without a subsystem", "DIMENSIONS:\nNODES = 3\nPARAMETERS:\nTIME_STEP = 5.0E-5\nENDCASE:\n", "",
       "ENDCASE", Ctx::Data, {" If you have electrical nodes you must have", " at least one subsystem."}, "ENDCASE:"},

      // ---- storage presets and control values
      {"STOL: index 0", h + "STOL:\n0 T\nENDCASE:\n", "", "RDSTOX", Ctx::None,
       {" STOL Dimension out of bounds in MAP file"}},
      {"STOI: index above the size", h + "STOI:\n3 7\nENDCASE:\n", "", "RDSTOX", Ctx::None,
       {" STOI Dimension out of bounds in MAP file"}},
      {"STOF: negative index", h + "STOF:\n-1 2.5\nENDCASE:\n", "", "RDSTOX", Ctx::None,
       {" STOF Dimension out of bounds in MAP file"}},
      {"STOC: index above the size", h + "STOC:\n3 (1.0, 2.0)\nENDCASE:\n", "", "RDSTOX", Ctx::None,
       {" STOC Dimension out of bounds in MAP file"}},
      {"STOF: bad value", h + "STOF:\n1 abc\nENDCASE:\n", "", "RDSTOX", Ctx::Data, {" Error while reading data"},
       "1 abc"},
      {"STOI: end of file", h + "STOI:\n1\n", "", "RDSTOX", Ctx::Data, {" Unexpected End_Of_File"}, "1",
       kMap, {}, true},
      {"STOF: value left out", h + "STOF:\n1 / nothing\nENDCASE:\n", "", "RDSTOX", Ctx::Data,
       {" Index or value missing in the data line of section STOF:"}, "1 / nothing"},
      {"CX: index above the size", h + "CX:\n3 0.5\nENDCASE:\n", "", "PPRDCXMAING", Ctx::None,
       {" CX Dimension out of bounds in MAP file"}},
      {"CXMAP: count 0", h + "CXMAP:\n0\nENDCASE:\n", "", "PPRDCXMAING", Ctx::None,
       {" CXMAP Dimension out of bounds in MAP file"}},
      {"CXMAP: beyond the room left", h + "CXMAP:\n2 1 2\nCXMAP:\n2 3 4\nENDCASE:\n", "", "PPRDCXMAING",
       Ctx::None, {" CXMAP Dimension out of bounds in MAP file"}},

      // ---- model data blocks
      {"block without {", "", "", "READXY", Ctx::Data, {" Model data is missing begin bracket, {"}, "1.0 2.0",
       "t.dta", Xy(1)},
      {"block with too few pairs", "", "", "READXY", Ctx::Data,
       {" Unexpected end of data encountered by READXY", " Expecting " + I(3) + " pairs but found only " + I(1)},
       "}", "t.dta", Xy(3)},
      {"matrix with too few rows", "", "", "READMATX", Ctx::Data,
       {" Expecting " + I(2) + " rows but found only " + I(1)}, "}", "t.dta", Matx(2, 2)},
      {"block without }", "", "", "READXY", Ctx::Data, {" Model data is missing end bracket, }"}, "END:",
       "t.dta", Xy(1)},
      {"bad value in a pair", "", "", "READXY", Ctx::Data, {" Error while reading data"}, "1 x", "t.dta", Xy(1)},
      {"end of file in a pair", "", "", "READXY", Ctx::Data, {" Unexpected End_Of_File"}, "1", "t.dta", Xy(1)},
      {"matrix of more than 100 rows", "", "", "READMATX", Ctx::Data,
       {" READMATX: " + I(101) + " rows asked for, at most " + I(100)}, "", "t.dta", Matx(101, 1)},

      // ---- subsystem and node number checks
      {"node in subsystem 0", h + ss + "MAP: p.dta\n0 2 1 2\n0 2 0 1\n0 0\nENDCASE:\n", "BRANCHES:\n1 2 R 1\n",
       "CHECKSSN", Ctx::Data, {" Zero subsystem # encountered", " Check for missmatch between map file and datafile"},
       "1 2 R 1", kPage},
      {"negative node", WithPage(), "BRANCHES:\n-1 2 R 1\n", "NODENUM", Ctx::Data,
       {" Negative node number encountered"}, "-1 2 R 1", kPage},

      // ---- subsystems and radio links
      {"SUBSYSDIM: without a record", h + "SUBSYSDIM:\nSUBS:\nENDCASE:\n", "", "READSSDIM", Ctx::Map,
       {" Unexpected end of subsystem mapping"}, "SUBS:"},
      {"SUBSYSDIM: bad value", h + "SUBSYSDIM:\n2 4 x\nENDCASE:\n", "", "READSSDIM", Ctx::Map,
       {" Error reading SUBSYSDIM information in map file"}, "2 4 x"},
      {"SUBSYSDIM: end of file", h + "SUBSYSDIM:\n2 4\n", "", "READSSDIM", Ctx::Map, {" Unexpected End_Of_File"},
       "2 4", kMap, {}, true},
      {"SUBSYSDIM: too many subsystems", h + "SUBSYSDIM:\n3 4 4 4\nENDCASE:\n", "", "READSSDIM", Ctx::Map,
       {" Invalid number of subsystems specified: " + I(3)}, "3 4 4 4"},
      {"SUBSYSDIM: counts out of range", h + "SUBSYSDIM:\n2 5 -1\nENDCASE:\n", "", "READSSDIM", Ctx::Map,
       {" Subsystem dimension size is out of range: " + I(5), " Subsystem dimension size is out of range: " + I(-1),
        " Errors occurred in SUBSYSDIM section of map file"},
       "2 5 -1"},
      {"SUBSYSDIM: after branch data", h + ss + kPage1 + "SUBSYSDIM:\n2 4 2\nENDCASE:\n", "BRANCHES:\n1 2 R 1\n",
       "READSSDIM", Ctx::Map, {" SUBSYSDIM: section after the branch data of the pages"}, "2 4 2"},
      {"SUBS: without a record", h + "SUBS:\nCX:\nENDCASE:\n", "", "SETSUBS", Ctx::Map, {" Unexpected end of subsystem mapping"},
       "CX:"},
      {"SUBS: bad value", h + "SUBS:\n2 1 y\nENDCASE:\n", "", "SETSUBS", Ctx::Map,
       {" Error reading Subsystem information in map file"}, "2 1 y"},
      {"SUBS: too many entries", h + "SUBS:\n4 1 1 1 1\nENDCASE:\n", "", "SETSUBS", Ctx::Map,
       {" Invalid # of local subsystems: " + I(4)}, "4 1 1 1 1"},
      {"SUBS: entry above its count", h + "SUBS:\n2 1 3\nENDCASE:\n", "", "SETSUBS", Ctx::Map,
       {" Invalid local subsystem number: " + I(3), " Errors occurred in SUBS section of map file"}, "2 1 3"},
      {"RADIOLINKS: without a record", h + "RADIOLINKS:\nCX:\nENDCASE:\n", "", "SET_RADIO", Ctx::Map,
       {" Unexpected end of radio link mapping"}, "CX:"},
      {"RADIOLINKS: bad value", h + "RADIOLINKS:\n1 z\nENDCASE:\n", "", "SET_RADIO", Ctx::Map,
       {" Error reading radio link information in map file"}, "1 z"},
      {"RADIOLINKS: end of file", h + "RADIOLINKS:\n2 1\n", "", "SET_RADIO", Ctx::Map, {" Unexpected End_Of_File"},
       "2 1", kMap, {}, true},
      {"RADIOLINKS: more than the list holds", h + "RADIOLINKS:\n2 1 2\n1 2\nENDCASE:\n", "", "SET_RADIO", Ctx::Map,
       {" Invalid # of wireless radio links: " + I(1)}, "1 2"},
      {"RADIOLINKS: index 0", h + "RADIOLINKS:\n1 0\nENDCASE:\n", "", "SET_RADIO", Ctx::Map,
       {" Invalid wireless radio link index: " + I(0), " Errors occurred in RADIOLINKS section of mapfile"}, "1 0"},

      // ---- page node mapping
      {"MAP: without records", h + ss + "MAP: p.dta\nENDCASE:\n", "", "NODELKUP", Ctx::Map,
       {" Unexpected end of node mapping"}, "ENDCASE:"},
      {"node record bad value", h + ss + "MAP: p.dta\n1 x\nENDCASE:\n", "", "NODELKUP", Ctx::Map, {" Error reading map file"},
       "1 x"},
      {"node record end of file", h + ss + "MAP: p.dta\n1 3 1 2\n", "", "NODELKUP", Ctx::Map,
       {" Unexpected End_Of_File"}, "1 3 1 2", kMap, {}, true},
      {"page subsystem out of range", WithPage("MAP: p.dta\n3 1 1\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Out of range subsystem #" + I(3)}, "3 1 1"},
      {"negative node count", WithPage("MAP: p.dta\n1 -2\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Negative number of nodes: " + I(-2)}, "1 -2"},
      {"page node beyond the NODES dimension", WithPage("MAP: p.dta\n1 2 1 9\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Invalid node number: " + I(9), " Errors occurred in PAGES section of map file"}, "1 2 1 9"},
      {"subsystem record bad value", WithPage("MAP: p.dta\n0 2 1 2\n0 x\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Error reading Subsystem information in map file"}, "0 x"},
      {"subsystem count out of range", WithPage("MAP: p.dta\n0 2 1 2\n0 3 1 1\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Out of range # of subsystems in map file" + I(3)}, "0 3 1 1"},
      {"node subsystem out of range", WithPage("MAP: p.dta\n0 2 1 2\n0 1 1 3\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Out of range subsystem # in map file" + I(3)}, "0 1 1 3"},
      {"subsystem count differs", WithPage("MAP: p.dta\n0 3 1 2 3\n0 1 1 1 2\n0 0\n"), "", "NODELKUP", Ctx::Map,
       {" Incorrect subsystem count in map file" + I(1)}, "0 1 1 1 2"},
      {"subsystem record missing", WithPage("MAP: p.dta\n0 2 1 2\n"), "", "NODELKUP", Ctx::Map,
       {" Unexpected end of node mapping"}, "ENDCASE:"},
      {"CSC record bad value", WithPage("MAP: p.dta\n1 1 1\n0 x\n"), "", "NODELKUP", Ctx::Map,
       {" Error reading CSC offsets in map file"}, "0 x"},
      {"CSC begin index out of range", WithPage("MAP: p.dta\n1 1 1\n0 3\n"), "", "NODELKUP", Ctx::Map,
       {" Out of range CSC begin index" + I(3)}, "0 3"},
      {"page maps beyond NNODES", WithPage("MAP: p.dta\n1 11 1 1 1 1 1 1 1 1 1 1 1\n0 0\n"), "", "NODELKUP",
       Ctx::Map, {" Too many page nodes for the NNODES dimension: " + I(13) + " > " + I(12)},
       "1 11 1 1 1 1 1 1 1 1 1 1 1"},
      {"page node outside the pages given", WithPage(), "BRANCHES:\n1 4 R 1\n", "KALVO_NODE", Ctx::Data,
       {" Node number " + I(4) + " is not in the page's node map of " + I(3) + " nodes"}, "1 4 R 1", kPage},
      {"node above its subsystem's node count", h + "SUBSYSDIM:\n2 2 2\n" + kPage1 + "ENDCASE:\n",
       "BRANCHES:\n1 3 R 1\n", "KALVO_NODE", Ctx::Data, {" Node number " + I(3) + "=>" + I(3) + "is > " + I(2)},
       "1 3 R 1", kPage},
      {"node above the NODES dimension", h + ss + "BRANCHES:\n9 0 R 1\nENDCASE:\n", "", "KALVO_NODE", Ctx::Data,
       {" Branch node " + I(9) + "=>" + I(9) + "is > " + I(4)}, "9 0 R 1"},

      // ---- initial voltages
      {"VOLTAGES: bad value", WithPage(), "VOLTAGES:\n1 x\n", "RDVOLTS", Ctx::Data, {" Error while reading data"},
       "1 x", kPage},

      // ---- branches
      {"branch ends in two subsystems", WithPage("MAP: p.dta\n0 2 1 1\n0 2 1 2\n0 0\n"), "BRANCHES:\n1 2 R 1\n",
       "RDBRS", Ctx::Data, {" Branch Nodes are in different SS:" + I(1) + ":" + I(2)}, "1 2 R 1", kPage},
      {"branch with both local nodes 0", WithPage(), "BRANCHES:\n0 0 R 1\n", "RDBRS", Ctx::Data,
       {" SS for the Branch Nodes are not defined."}, "0 0 R 1", kPage},
      {"too many branches", WithPage(), "BRANCHES:\n1 2 R 1\n2 3 R 1\n1 3 R 1\n1 0 R 1\n", "RDBRS", Ctx::Data,
       {" Too many branches:" + I(4) + ">" + I(3)}, "1 0 R 1", kPage},
      {"both ends grounded", WithPage("MAP: p.dta\n1 2 0 0\n0 0\n"), "BRANCHES:\n1 2 R 1\n", "RDBRS", Ctx::Data,
       {" Both nodes of a branch are grounded", " ***ERROR** Both ends of the branch 1 in subsystem 1 is grounded."},
       "1 2 R 1", kPage},
      {"branch shorted", WithPage("MAP: p.dta\n1 2 3 3\n0 0\n"), "BRANCHES:\n1 2 R 1\n", "RDBRS", Ctx::Data,
       {" Branch is shorted.", " ***ERROR** Branch 1 in subsystem 1 is shorted."}, "1 2 R 1", kPage},
      {"unknown branch letter", WithPage(), "BRANCHES:\n1 2 RX 1 2\n", "BRPARM", Ctx::Data,
       {" Error: Unknown branch type: X"}, "1 2 RX 1 2", kPage},
      {"lower-case r", WithPage(), "BRANCHES:\n1 2 r 1\n", "BRPARM", Ctx::Data, {" Error: Unknown branch type: r"},
       "1 2 r 1", kPage},
      {"branch without a type", WithPage(), "BRANCHES:\n1 2\n", "BRPARM", Ctx::Data,
       {" Error: Branch line without a branch type"}, "1 2", kPage},
      {"type of eleven letters", WithPage(), "BRANCHES:\n1 2 RLCRLCRLCRL 1\n", "BRPARM", Ctx::Data,
       {" Error: Branch type of more than ten letters: RLCRLCRLCRL"}, "1 2 RLCRLCRLCRL 1", kPage},
      {"branch value missing", WithPage(), "BRANCHES:\n1 2 RLC 1 0.5\n", "BRPARM", Ctx::Data,
       {" Error: Branch type RLC takes 3 values, the line gives 2 (a \"/\" after the values leaves the rest 0)"},
       "1 2 RLC 1 0.5", kPage},
      {"branch value malformed", WithPage(), "BRANCHES:\n1 2 R abc\n", "BRPARM", Ctx::Data,
       {" Error while reading branch data"}, "1 2 R abc", kPage},
      {"branch node missing", WithPage(), "BRANCHES:\n1 R 10\n", "RDBRS", Ctx::Data,
       {" Error while reading branch data"}, "1 R 10", kPage},
  };
}

// The block files of the READXY and READMATX rows, by row.
std::string BlockFile(const std::string& what) {
  // Picks the block file by the row's label. A block row not listed here, such as the 101-row
  // matrix, gets an empty block.
  if (what == "block without {") return "1.0 2.0\n}\n";
  // A comment line sits between pair and brace. The row expects "found only 1", so the comment
  // line does not count as a pair.
  if (what == "block with too few pairs") return "{\n1 2\n! a comment\n}\n";
  if (what == "matrix with too few rows") return "{\n1 2\n}\n";
  // The brace is never closed; the reader stops at END: and reports it as the last line.
  if (what == "block without }") return "{\n1 2\n3 4\nEND:\n";
  if (what == "bad value in a pair") return "{\n1 x\n}\n";
  // The file ends in the middle of the only pair, before its second number.
  if (what == "end of file in a pair") return "{\n1\n";
  return "{\n}\n";
}

// Input state is reset around each test; folder_ holds the map, page and block files that the rows
// write.
class CaseErrors : public ::testing::Test {
 protected:
  void SetUp() override { input::reset_case_input(); }
  void TearDown() override { input::reset_case_input(); }
  test::ScratchFolder folder_;
};

// All rows run in one test. SCOPED_TRACE labels each failure with the row's text.
TEST_F(CaseErrors, EachStopsWithItsMessageLineAndFile) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    // Needed per row, since a stopped read leaves case input state that the next row would
    // otherwise inherit.
    input::reset_case_input();
    // Removes the files left by the previous row, so a row that expects a missing map does not
    // find an older one.
    for (const char* f : {"case.map", "p.dta", "t.dta"}) std::filesystem::remove(folder_.path() / f);
    if (!row.map.empty()) test::WriteFile(folder_.path() / kMap, row.map);
    // The page named by the map's entries (a page holding nothing when the
    // row gives no text: the first run's case scan opens it).
    test::WriteFile(folder_.path() / kPage, row.page + "ENDPAGE:\n");
    test::Captured c;
    // Block rows bypass the case reader entirely and call READXY or READMATX directly.
    if (row.run) {
      test::WriteFile(folder_.path() / "t.dta", BlockFile(row.what));
      CURRUN = 1;
      c = test::Capture(row.run);
    } else if (row.second_run) {
      // A map with the head and ENDCASE: only, read as run 1 so that the bad map is read as run 2.
      // It must not stop, or the row would test the wrong failure.
      test::WriteFile(folder_.path() / "good.map", Head() + "ENDCASE:\n");
      const test::Captured first = test::ReadCase("good.map", 1, 2);
      ASSERT_FALSE(first.stopped) << first.all();
      c = test::ReadCase(kMap, 2, 2);
    } else {
      c = test::ReadCase(kMap);
    }
    // Every row must end in a stop, and status 2000 is the status all of them share.
    ASSERT_TRUE(c.stopped) << c.all();
    EXPECT_EQ(c.status, 2000);
    const test::StopReport r = test::ParseStop(c);
    ASSERT_TRUE(r.found) << c.all();
    EXPECT_EQ(r.routine, row.routine) << c.all();
    ASSERT_GE(r.before.size(), row.message.size()) << c.all();
    // Takes as many trailing lines as the row lists; the ASSERT_GE above keeps this iterator
    // arithmetic within the vector.
    const std::vector<std::string> tail(r.before.end() - static_cast<long>(row.message.size()), r.before.end());
    EXPECT_EQ(tail, row.message) << c.all();
    // A last line must appear exactly when the row's context is Data or Map, and never for None.
    EXPECT_EQ(r.has_last_line, row.ctx != Ctx::None) << c.all();
    if (row.ctx != Ctx::None) {
      EXPECT_EQ(r.last_line, row.last_line) << c.all();
    }
    // Only Data rows name the data file. A Map row reports the map file instead, always case.map
    // here.
    if (row.ctx == Ctx::Data) {
      EXPECT_EQ(r.data_file, row.file) << c.all();
    }
    if (row.ctx == Ctx::Map) {
      EXPECT_EQ(r.map_file, kMap) << c.all();
    }
  }
}

}  // namespace
}  // namespace kalvo
