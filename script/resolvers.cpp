/*
 * Turns a script's member id into the address of the cell or record it names. Each resolver takes
 * the bound record and an id. It returns 1 with the address in both the out parameter and
 * resultRegister, or 0 when its entry has no such member. Most resolvers look the id up in the
 * compiled path table and walk the links from the bound record. A few compute the address in code
 * because the choice depends on what the record holds. Null links do not fail: a reference answers
 * 0 and a field normally answers a shared zeroed block. The table at the end maps entry numbers to
 * resolvers.
 */
#include "script/resolvers.h"

#include <cstring>
#include <iterator>

#include "script/controller_script.h"
#include "script/engine_globals.h"
#include "script/interpreter.h"
#include "script/member_paths.h"
#include "sound/sound_layer.h"
#include "world/hex_grid.h"

namespace {

// The members of every entry whose answers are paths, in the member notation (script/member_paths.h).
// Entry 4, entry 9's member 112, the fallbacks of 42's 240 and 241, entry 56's roots R and S and the
// controller cells of entry 68 are code below.
constexpr MemberRow kMemberRows[] = {
    // 0 resolveTransformField: a record whose word 7 links a second record
    {0, "0", "B.1"}, {0, "1", "B.7>"}, {0, "2", "B.7"}, {0, "3", "B.7>"}, {0, "4", "B.1"}, {0, "5", "B.4"},
    {0, "6-11", "B.1-6"}, {0, "12", "B.4"}, {0, "13", "B.5"}, {0, "14", "B"},
    // 1 resolveLinkField: words 1 and 9 link records
    {1, "15", "B"}, {1, "16", "B.1"}, {1, "17", "B.1>"}, {1, "18-24", "B.2-8"}, {1, "25", "B.9>"},
    {1, "26", "B.9"},
    // 2 resolveIndexedField: word 1 is a float index i, word 7 links a second record
    {2, "0", "B.7>.4"}, {2, "15", "B"}, {2, "27", "B.7"}, {2, "28", "B.7>"}, {2, "29-31", "B.3-5"},
    {2, "32", "B.(8 + 4i)"}, {2, "33", "B.1"}, {2, "34, 35", "B.(9 + 4i)"}, {2, "36", "B.(10 + 4i)"},
    {2, "37", "B.6"},
    // 3 resolveBodyParamField: an object with a record in its data slot
    {3, "4", "C.1"}, {3, "5", "C.4"}, {3, "6-11", "C.1-6"}, {3, "12", "C.4"}, {3, "13", "C.5"}, {3, "14", "C"},
    // 5 resolvePoolRecordField
    {5, "0", "B.3"}, {5, "15", "B"}, {5, "44", "B"}, {5, "45", "B.3"}, {5, "46", "B.6"}, {5, "47", "B.9"},
    {5, "48", "B.10"}, {5, "49", "B.13"}, {5, "50", "B.12"},
    // 6 resolveGlobal51
    {6, "51", "cell"},
    // 7 resolveVectorBlockField
    {7, "15", "B"}, {7, "52", "B.6"}, {7, "53", "B"}, {7, "54", "B.1"}, {7, "55-57", "B.3-5"}, {7, "58", "B.2"},
    // 8 resolveCameraField: a camera object, C its camera record
    {8, "59", "C.1>"}, {8, "60", "C.1>.3>.2"}, {8, "61", "C.1>.8>"}, {8, "62", "C.1"}, {8, "63", "C.2>"},
    {8, "64", "C.45"}, {8, "65", "C.2>.8>"}, {8, "66", "C.12"}, {8, "67", "C.32"}, {8, "68", "C.13"},
    {8, "69", "C.39"}, {8, "70", "C.42"}, {8, "71", "C.34"}, {8, "72", "C.35"}, {8, "73", "C.33"},
    {8, "74", "C.36"}, {8, "75", "C.30"}, {8, "76", "C.31"}, {8, "77", "C.2"}, {8, "78", "C.1>.4"},
    {8, "79-81", "C.1>.8>.4-6"}, {8, "82", "C.1>.4"}, {8, "83", "C.20"}, {8, "84-86", "C.1>.8>.4-6"},
    {8, "87", "C.3"}, {8, "88", "C.66"}, {8, "89", "C.9"}, {8, "90", "C.23"}, {8, "91", "C.24"},
    {8, "92", "C.14"}, {8, "93-95", "C.9-11"}, {8, "96", "C.6"}, {8, "97", "C.26"}, {8, "98", "C.27"},
    {8, "99", "C.48"}, {8, "100", "C.51"}, {8, "101", "C.54"}, {8, "102", "C.57"}, {8, "103", "C.60"},
    {8, "104-106", "C.60-62"}, {8, "107", "C.17"}, {8, "108", "C.63"}, {8, "109", "C.28"}, {8, "110", "C.29"},
    {8, "111", "C.38"},
    // 9 resolveBigRecordField: a controller record (112 below)
    {9, "15", "B"}, {9, "50", "B"}, {9, "59", "B.519>"}, {9, "62", "B.519"}, {9, "113", "B.3>"},
    {9, "114", "B.3>.4"},
    // 10 resolveKind10Field, 11 resolveKind11Field
    {10, "115", "B.1"}, {10, "116-118", "B.4-6"},
    {11, "15", "B"}, {11, "58", "B.7"}, {11, "119", "B.1"}, {11, "120", "B.4"},
    // 12 resolveGlobal121, 13 resolveSquadGlobals, 14 resolveGlobal39
    {12, "121", "cell"},
    {13, "39, 40, 41, 42, 43, 122, 123", "cell"},
    {14, "39", "cell"},
    // 18 resolveKind18Field, 24 and 25 resolveKind24Field: word 4 links a record
    {18, "124-129", "B.4>.21>.1-6"},
    {24, "130", "B.4>.34>.1"}, {24, "131", "B.4>.34>.2"},
    // 35 resolveKind35Field
    {35, "132", "B"}, {35, "133", "B.1"}, {35, "134", "B.4"}, {35, "135", "B.5"},
    // 36 resolveKind36Field: a character object
    {36, "136", "C.11"}, {36, "137", "C.1"}, {36, "138", "AI"}, {36, "139", "C.4"}, {36, "140-142", "C.43-45"},
    {36, "143", "C.15"}, {36, "144", "C.39"}, {36, "145", "C.52"}, {36, "146", "C.31"}, {36, "147", "C.58"},
    {36, "148", "C.20"}, {36, "149", "C.21"}, {36, "150", "C.59"}, {36, "151", "C.60"}, {36, "152", "C.32"},
    {36, "153", "C.40"}, {36, "154", "C.46"}, {36, "155-158", "C.34-37"}, {36, "159", "C.50"},
    {36, "160", "C.51"}, {36, "161", "C.48"}, {36, "162", "C.49"}, {36, "163", "C.17"}, {36, "164", "C.19"},
    {36, "165", "C.18"}, {36, "166", "C.22"}, {36, "167", "C.16"}, {36, "168", "C.2"}, {36, "169", "C.61"},
    {36, "170", "C.64"}, {36, "171", "C.30"}, {36, "172", "C.38"}, {36, "173", "C.33"}, {36, "174", "C.55"},
    {36, "175", "C.42"}, {36, "176", "C.41"}, {36, "177", "C.9"}, {36, "178", "AS"}, {36, "179", "C.3"},
    {36, "180", "AS.50"}, {36, "181", "C.13"}, {36, "182", "C.12"}, {36, "183", "C.14"}, {36, "184", "C.5"},
    {36, "185", "AS.45"}, {36, "186", "AS.46"}, {36, "187", "C.6"}, {36, "188", "C.7"}, {36, "189", "D.17"},
    {36, "190", "C.8"}, {36, "191", "C.10"}, {36, "192", "C.47"},
    // 37 resolveKind37Field: a character object
    {37, "186", "AS.46"}, {37, "193", "SUB.5"}, {37, "194", "SUB.1>"}, {37, "195", "SUB.1"},
    {37, "196", "SUB.2"}, {37, "197", "SUB.22"}, {37, "198", "SUB.21"}, {37, "199", "SUB.3"},
    {37, "200", "SUB.19"}, {37, "201", "SUB.4"}, {37, "202", "SUB.20"}, {37, "203", "SUB.17"},
    {37, "204", "AS.45"}, {37, "205", "AS.57"}, {37, "206", "AS.58"}, {37, "207", "AS.63"}, {37, "208", "AS.64"},
    {37, "209-211", "AS.59-61"}, {37, "212", "cell"}, {37, "213", "AS.62"}, {37, "214", "AS.65"},
    {37, "215", "SUB.18>"}, {37, "216", "SUB.18"}, {37, "217", "AS.66"}, {37, "218", "cell"},
    {37, "219", "AS.47"},
    // 38 resolveKind38Field: word 4 links a record
    {38, "129", "B.4>.21>.1"}, {38, "130", "B.4>.21>.2"},
    // 39, 40, 41 resolveKind39Field ... resolveKind41Field: a character object
    {39, "58", "SUB.5"}, {39, "196", "SUB.2"}, {39, "199", "SUB.3"}, {39, "220", "SUB.1>"}, {39, "221", "SUB.1"},
    {39, "222", "SUB.4"}, {39, "223-226", "SUB.6-9"},
    {40, "101", "SUB.7"}, {40, "131", "SUB.18"}, {40, "223", "SUB.1"}, {40, "224", "SUB.2"},
    {40, "227", "SUB.3"}, {40, "228", "SUB.4"}, {40, "229", "SUB.17"}, {40, "230", "SUB.5"},
    {40, "231", "SUB.19"}, {40, "232", "SUB.6"}, {40, "233", "SUB.16"}, {40, "234", "SUB.10"},
    {40, "235-237", "SUB.13-15"},
    {41, "101", "SUB.9"}, {41, "131", "SUB.20"}, {41, "223", "SUB.1"}, {41, "224", "SUB.2"},
    {41, "227", "SUB.3"}, {41, "228", "SUB.4"}, {41, "229", "SUB.19"}, {41, "230", "SUB.5"},
    {41, "231", "SUB.21"}, {41, "232", "SUB.6"}, {41, "233", "SUB.18"}, {41, "234", "SUB.12"},
    {41, "235-237", "SUB.15-17"}, {41, "238", "SUB.7"}, {41, "239", "SUB.8"},
    // 42 resolveKind42Field: a character object; SUB.1> is its linked record (240 and 241 fall back below)
    {42, "1", "SUB.1>.8>"}, {42, "139", "SUB.1>.8"}, {42, "186", "AS.46"},
    {42, "240", "SUB.1>.6>.8>.17>.3>.1>.3"}, {42, "241", "SUB.1>.6>.8>.42"}, {42, "242", "SUB.1>.122"},
    {42, "243", "SUB.1>.123"}, {42, "244", "SUB.1>.3"}, {42, "245-247", "SUB.1>.111-113"},
    {42, "248", "SUB.1>.121"}, {42, "249", "SUB.1>.1"}, {42, "250", "SUB.1>.119"}, {42, "251", "SUB.1>.115"},
    {42, "252", "SUB.1>.12"}, {42, "253", "SUB.1>.87"}, {42, "254", "SUB.1>.86"}, {42, "255", "SUB.1>.92"},
    {42, "256", "SUB.1>.97"}, {42, "257", "SUB.1>.102"}, {42, "258", "SUB.1>.2"},
    {42, "259-261", "SUB.1>.116-118"}, {42, "262", "SUB.1>.13"}, {42, "263", "SUB.1>.29"},
    {42, "264", "SUB.1>.45"}, {42, "265", "SUB.1>.85"}, {42, "266", "SUB.1>.114"}, {42, "267", "SUB.1>.110"},
    {42, "268", "SUB.1>.5>"}, {42, "269", "SUB.1>.125"}, {42, "270", "SUB.1>.125>"}, {42, "271", "SUB.1>.61"},
    {42, "272", "SUB.1>.77"}, {42, "273", "SUB.1>.9"}, {42, "274", "SUB.1>.5"}, {42, "275", "SUB.1>.6"},
    {42, "276", "SUB.1>.6>"}, {42, "277", "SUB.1>.124"}, {42, "278", "SUB.1>.124>"}, {42, "279", "SUB.1>.120"},
    // 43 resolveKind43Field: a character AI record, OBJ its object
    {43, "0", "OBJ.4"}, {43, "15", "B"}, {43, "23", "B.1"}, {43, "24", "B.11"}, {43, "116", "B.2"},
    {43, "132", "B.5"}, {43, "179", "B.4"}, {43, "280", "B.12>"}, {43, "281", "B.12"}, {43, "282", "B.13"},
    {43, "283", "B.17"}, {43, "284", "B.13>"}, {43, "285", "B.3"}, {43, "286", "OBJ.14"}, {43, "287", "B.4>"},
    {43, "288", "B.9"}, {43, "289", "B.20"}, {43, "290", "B.14"}, {43, "291", "B.14>"}, {43, "292", "B.6>"},
    {43, "293", "B.7"}, {43, "294", "B.8"}, {43, "295", "B.10"}, {43, "296", "B.6"}, {43, "297", "OBJ"},
    {43, "298", "B.15"}, {43, "299", "B.16"}, {43, "300", "B.21"},
    // 44 resolveKind44Field, 50 resolveKind50Field: a character object
    {44, "301", "SUB.1>.1>.1"},
    {50, "139", "SUB.1>.2"}, {50, "300", "SUB.1>.6"}, {50, "302", "SUB.1>.1"}, {50, "303", "SUB.1>.1>"},
    // 51 resolveKind51Field: a character AI record
    {51, "136", "OBJ.C.11"}, {51, "149", "OBJ.C.21"}, {51, "153", "OBJ.C.40"}, {51, "186", "OBJ.AS.46"},
    {51, "188", "OBJ.C.7"}, {51, "190", "OBJ.C.8"}, {51, "191", "OBJ.C.10"}, {51, "200", "OBJ.SUB.19"},
    {51, "304", "B.4>.34>.1"}, {51, "305", "B.4>.34>.17"}, {51, "306", "B.4>.34>.4"},
    {51, "307", "B.4>.34>.26"}, {51, "308", "B.4>.34>.21"}, {51, "309", "B.4>.34>.23"},
    {51, "310", "B.4>.34>.22"}, {51, "311", "B.4>.34>.25"}, {51, "312", "B.4>.34>.11"},
    {51, "313", "B.4>.34>.13"}, {51, "314", "B.4>.34>.29"}, {51, "315", "B.4>.34>.14"},
    {51, "316", "B.4>.34>.16"}, {51, "317", "OBJ.SUB.4"}, {51, "318", "B.4>.34>.10"},
    {51, "319", "B.4>.34>.15"}, {51, "320-322", "B.4>.34>.18-20"}, {51, "323", "B.4>.34>.12"},
    {51, "324-326", "B.4>.34>.5-7"}, {51, "327", "B.4>.34>.24"}, {51, "328", "B.4>.34>.8"},
    {51, "329", "B.4>.34>.9"},
    // 52 resolveKind52Field: a character AI record
    {52, "155", "OBJ.C.34"}, {52, "161", "B.4>.19"}, {52, "173", "OBJ.C.33"}, {52, "183", "OBJ.C.14"},
    {52, "187", "OBJ.C.6"}, {52, "188", "OBJ.C.7"}, {52, "190", "OBJ.C.8"}, {52, "191", "OBJ.C.10"},
    {52, "201", "OBJ.SUB.4"}, {52, "204", "OBJ.AS.45"}, {52, "304", "B.4>.1"}, {52, "306", "B.4>.4"},
    {52, "307", "B.4>.30"}, {52, "308", "B.4>.21"}, {52, "309", "B.4>.23"}, {52, "310", "B.4>.22"},
    {52, "311", "B.4>.25"}, {52, "313", "B.4>.18"}, {52, "324-326", "B.4>.5-7"}, {52, "327", "B.4>.24"},
    {52, "328", "B.4>.8"}, {52, "329", "B.4>.9"}, {52, "330-333", "B.4>.26-29"}, {52, "334", "B.4>.35"},
    {52, "335", "B.4>.10"}, {52, "336", "B.4>.33"}, {52, "337", "B.4>.12"}, {52, "338", "B.4>.15"},
    {52, "339", "B.4>.16"}, {52, "340", "B.4>.11"}, {52, "341", "B.4>.36"}, {52, "342", "OBJ.D.4"},
    {52, "343", "B.4>.37"}, {52, "344", "B.4>.17"}, {52, "345", "B.4>.20"}, {52, "346", "B.4>.34"},
    {52, "347", "B.4>.34>"},
    // 53 resolveKind53Field, 54 resolveKind54Field
    {53, "151", "B.4>.34>.3"}, {53, "348", "B.4>.34>.1"}, {53, "349", "B.4>.34>.2"},
    {54, "301", "OBJ.SUB.1>.1>.1"},
    // 56 resolveKind56Field: a character AI record, after entry 51; C = OBJ.C, SUB = C.3>, R = SUB.1>
    // (or the 0xFF record) and S = R.6>, computed below
    {56, "197", "OBJ.SUB.22"}, {56, "204", "OBJ.C.2>.45"}, {56, "244", "R.3"}, {56, "265", "R.85"},
    {56, "276", "S"}, {56, "350", "R.107"}, {56, "351", "S.C.1>.4>.16"}, {56, "352", "S.C.1>.4>.15"},
    {56, "353", "R.11"}, {56, "354", "S.C.1>.13>"}, {56, "355", "S.D.4"}, {56, "356", "S.D.5"},
    {56, "357", "R.4"}, {56, "358", "R.10"}, {56, "359", "S.C.2>.45"},
    // 57 to 62: word 4 links a record
    {57, "304", "B.4>.17"}, {57, "360", "B.4>.1>"}, {57, "361", "B.4>.2"}, {57, "362", "B.4>.8"},
    {57, "363", "B.4>.11"}, {57, "364", "B.4>.14"}, {57, "365", "B.4>.16"}, {57, "366", "B.4>.14"},
    {57, "367", "B.4>.22"}, {57, "368", "B.4>.20"}, {57, "369", "B.4>.21"}, {57, "370", "B.4>.21>"},
    {58, "371-374", "B.4>.101-104"}, {58, "375-377", "B.4>.98-100"}, {58, "378", "B.4>.108"},
    {58, "379", "B.4>.82"}, {58, "380", "B.4>.144"}, {58, "381", "B.4>.128"}, {58, "382", "B.4>.113"},
    {58, "383", "B.4>.116"}, {58, "384", "B.4>.119"}, {58, "385", "B.4>.122"}, {58, "386", "B.4>.105"},
    {58, "387", "B.4>.106"}, {58, "388", "B.4>.125"}, {58, "389", "B.4>.109"}, {58, "390", "B.4>.112"},
    {58, "391", "B.4>.81"}, {58, "392", "B.4>.110"}, {58, "393", "B.4>.111"}, {58, "394", "B.4>.107"},
    {58, "395", "B.4>.248"}, {58, "396", "B.4>.256"}, {58, "397-401", "B.4>.240-244"}, {58, "402", "B.4>.1"},
    {58, "403", "B.4>.245"},
    {59, "375-377", "B.4>.98-100"}, {59, "378", "B.4>.103"}, {59, "379", "B.4>.82"}, {59, "391", "B.4>.81"},
    {59, "395", "B.4>.115"}, {59, "396", "B.4>.123"}, {59, "397-401", "B.4>.107-111"}, {59, "402", "B.4>.1"},
    {59, "403", "B.4>.112"}, {59, "404-406", "B.4>.104-106"}, {59, "407", "B.4>.101"}, {59, "408", "B.4>.102"},
    {60, "378", "B.4>.98"}, {60, "379", "B.4>.82"}, {60, "380", "B.4>.115"}, {60, "381", "B.4>.99"},
    {60, "391", "B.4>.81"}, {60, "395", "B.4>.232"}, {60, "396", "B.4>.240"}, {60, "397-401", "B.4>.224-228"},
    {60, "402", "B.4>.1"}, {60, "403", "B.4>.229"}, {60, "404-406", "B.4>.216-218"},
    {60, "409-411", "B.4>.211-213"}, {60, "412-416", "B.4>.219-223"},
    {61, "378", "B.4>.98"}, {61, "379", "B.4>.82"}, {61, "391", "B.4>.81"}, {61, "395", "B.4>.129"},
    {61, "396", "B.4>.137"}, {61, "397-401", "B.4>.121-125"}, {61, "402", "B.4>.1"}, {61, "403", "B.4>.126"},
    {61, "409", "B.4>.110"}, {61, "410", "B.4>.109"}, {61, "411", "B.4>.114"}, {61, "417", "B.4>.100"},
    {61, "418", "B.4>.102"}, {61, "419", "B.4>.101"}, {61, "420", "B.4>.103"}, {61, "421", "B.4>.99"},
    {61, "422", "B.4>.104"}, {61, "423", "B.4>.107"}, {61, "424", "B.4>.117"}, {61, "425", "B.4>.118"},
    {61, "426", "B.4>.108"}, {61, "427", "B.4>.112"}, {61, "428", "B.4>.111"}, {61, "429", "B.4>.113"},
    {62, "378", "B.4>.98"}, {62, "379", "B.4>.82"}, {62, "391", "B.4>.81"}, {62, "395", "B.4>.126"},
    {62, "396", "B.4>.134"}, {62, "397-401", "B.4>.118-122"}, {62, "402", "B.4>.1"}, {62, "403", "B.4>.123"},
    {62, "404-406", "B.4>.107-109"}, {62, "412-416", "B.4>.110-114"}, {62, "430", "B.4>.100"},
    {62, "431", "B.4>.101"}, {62, "432", "B.4>.104"}, {62, "433", "B.4>.106"}, {62, "434", "B.4>.105"},
    {62, "435", "B.4>.102"}, {62, "436", "B.4>.103"}, {62, "437", "B.4>.115"}, {62, "438", "B.4>.116"},
    {62, "439", "B.4>.99"}, {62, "440", "B.4>.117"},
    // 63 resolveKind63Field
    {63, "441-443", "B.1-3"}, {63, "444", "B.9"}, {63, "445", "B.15"},
    // 64 resolveKind64Variable: a character object
    {64, "15", "B"}, {64, "168", "C.2"}, {64, "180", "AS.50"}, {64, "185", "AS.45"}, {64, "186", "AS.46"},
    {64, "188", "C.7"}, {64, "190", "C.8"}, {64, "191", "C.10"}, {64, "212", "cell"}, {64, "219", "AS.47"},
    {64, "446", "B.14"}, {64, "447", "AS.72"}, {64, "448", "AS"}, {64, "449", "AS.48"}, {64, "450", "AS.49"},
    {64, "451", "AS.52"}, {64, "452", "AS.54"},
    // 65 resolveSelfVar, 66 resolveDynRecordVar, 67 resolveObjectVar: an object
    {65, "15", "B"},
    {66, "46", "D.10"}, {66, "174", "D.1"}, {66, "222", "D.0>"}, {66, "453", "D"}, {66, "454-456", "D.4-6"},
    {66, "457", "D.42"}, {66, "458", "D.32"}, {66, "459", "D.8"}, {66, "460", "D.7"}, {66, "461", "D.9"},
    {66, "462-464", "D.34-36"}, {66, "465", "D.33"}, {66, "466", "D.40"}, {66, "467", "D.37"},
    {67, "0", "B.4"}, {67, "15", "B"}, {67, "50", "B.14"}, {67, "58", "P.1"}, {67, "468", "B"}, {67, "469", "P.2"},
    {67, "470", "P.1"},
    // 68 resolveControllerVar: the ids of a controller record's fields (the other ids are code below)
    {68, "100", "B.519>"}, {68, "108", "B.519>.4"}, {68, "109", "B.519>.3>.1"}, {68, "133", "B.3"},
    {68, "135", "B.3>.14"}, {68, "136", "B.3>"}, {68, "137", "B"},
    // 69 resolveVar50, 71 resolveClassVariable, 72 resolveEffectVariable
    {69, "50", "B.1"},
    {71, "471", "D"},
    {72, "49", "C"}, {72, "472", "C.2"},
};

// The text rows are compiled once, when this object is initialized, so a lookup does not parse
// strings. The key is the pair of entry and member: 223 is SUB.6 in entry 39 but SUB.1 in entry
// 40. A range steps both sides together, so in entry 0 member 6 is word 1 and member 11 is word 6.
// A trailing > answers the address held in the word, while a path without it answers the address
// of the word itself.
const MemberIndex g_members = compileMemberPaths(kMemberRows, std::size(kMemberRows));

// What a field member on a null link answers: zeroed at each such answer, so a read finds 0 and a write
// lands nowhere that matters. As large as a motion record.
constexpr int kNullBlockCells = 43;
// One block serves every resolver, so two null answers name the same memory, and the later one
// wipes whatever was written through the earlier one. The highest motion record word in the table
// is D.42, which makes words 0 to 42, or 43 cells.
uint32_t* const g_nullBlock = regionPlace<uint32_t>(kNullBlockCells);

// Entry 56's linked record when the character has none: 504 bytes of 0xFF, refilled at each use.
constexpr int kNoLinkedRecordBytes = 504;
// 504 bytes are 126 words, 0 to 125, and the highest word entry 56 reads from R is 107, so each R
// path stays inside. An integer read here gives -1 and a float read gives a NaN, unlike the zeros
// of the null block.
uint8_t* const g_noLinkedRecord = regionPlace<uint8_t>(kNoLinkedRecordBytes);

// Fixed cells of the fallbacks: 240 and 241 of entry 42, and 359 of entry 56.
uint32_t* const g_fallbackCells = regionPlace<uint32_t>(3);

// Every answer made in this file ends here, so the out parameter and the result register cannot
// disagree.
inline int answer(Addr* out, Addr a) {
  *out = a;
  // The register is signed and an address is not; the cast keeps the 32 bits, so an address above
  // 0x7FFFFFFF shows as a negative number but converts back unchanged.
  resultRegister = static_cast<int32_t>(a);
  // 1 means that the member exists, even when the address is 0. Callers must keep a null reference
  // (1 with address 0) apart from an unknown member (0 with nothing written).
  return 1;
}

// Must be called at the moment of answering and not have its result cached: the call is what
// clears values that scripts wrote through earlier null answers.
Addr zeroedNullBlock() {
  // The size is spelled out because g_nullBlock is a pointer, and its own sizeof would clear only
  // the first few bytes. 43 cells of 4 bytes make 172.
  std::memset(g_nullBlock, 0, sizeof(uint32_t) * kNullBlockCells);
  return addrOf(g_nullBlock);
}

// The address a path answers from its root, with the null-link rule.
inline int answerPath(const MemberPath& p, Addr root, Addr* out) {
  Addr at;
  // A failed walk means that a link on the way was null. The address is used only on success.
  if (followMemberPath(p, root, &at)) return answer(out, at);
  // A reference can be compared with 0 by the script, so it answers 0. A field is going to be read
  // or written as a cell, so it needs a real address. For entry 18's member 124, B.4>.21>.1, a
  // null in word 4 or in the linked word 21 gives the start of the zeroed block, whatever the
  // final word number is.
  return answer(out, p.form == PathForm::kReference ? 0 : zeroedNullBlock());
}

// The members of an entry that are all paths from the bound record.
template <int kEntry>
int answerFromTable(Addr b, uint32_t member, Addr* out) {
  // The entry number is a template argument, which lets each resolver keep the plain
  // three-parameter signature that the function table needs. The number must equal the row's first
  // column, or the ids are looked up under another entry.
  const MemberPath* p = g_members.find(kEntry, member);
  return p ? answerPath(*p, b, out) : 0;
}

// Null passes through, so nested calls can follow a chain without a test at each step: the first
// null makes every later link 0 instead of reading a cell near address 0. Words are 4 bytes, so
// word 15 is at byte 60.
inline Addr linkAt(Addr record, uint32_t word) { return record ? cellU32(record + 4u * word) : 0; }

}  // namespace

// Fills the slots of entries that have no members. A call through such a slot reports an unknown
// member and leaves the out parameter alone.
int resolveNothing(Addr, uint32_t, Addr*) { return 0; }

// Members 1 and 3 both answer the linked record, whereas 2 answers word 7 itself at b + 28, so a
// write through 2 replaces the link.
int resolveTransformField(Addr b, uint32_t m, Addr* out) { return answerFromTable<0>(b, m, out); }
int resolveLinkField(Addr b, uint32_t m, Addr* out) { return answerFromTable<1>(b, m, out); }
// The index is read from the record during the lookup. With i = 2, member 32 is word 8 + 4 * 2 =
// 16, at b + 64, and 34 and 35 are word 17. Changing word 1 later does not move an address already
// answered.
int resolveIndexedField(Addr b, uint32_t m, Addr* out) { return answerFromTable<2>(b, m, out); }
int resolveBodyParamField(Addr b, uint32_t m, Addr* out) { return answerFromTable<3>(b, m, out); }

// 38: the mark hung on the hex under the object (a reference), 39 to 43 its words 1 to 5. The hex is found
// from the object's x and z at each lookup; outside the grid or without a mark there is no record.
int resolveHexField(Addr b, uint32_t m, Addr* out) {
  // Rejecting other ids first keeps m - 38 from wrapping, since m is unsigned.
  if (m < 38 || m > 43) return 0;
  Addr mark = 0;
  if (b) {
    // Words 4 and 6 of the object are its x and z. Since the hex is worked out anew each time, the
    // same member can answer another mark after the object moves.
    const int32_t hex = hexIndexAt(cellF32(b + 4 * 4), cellF32(b + 6 * 4));
    // The index is checked at both ends before it touches hexSlots. A failed check leaves mark at
    // 0, the same result as a null object.
    if (hex >= 0 && hex < kHexCount) mark = hexSlots[hex].mark;
  }
  // The reference answers 0 when there is no mark, still with a return of 1.
  if (m == 38) return answer(out, mark);
  // Member 39 is mark + 4 and member 43 is mark + 20. The test on mark matters because 0 + 4 would
  // otherwise look like a valid address.
  return answer(out, mark ? mark + 4 * (m - 38) : zeroedNullBlock());
}

int resolvePoolRecordField(Addr b, uint32_t m, Addr* out) { return answerFromTable<5>(b, m, out); }
int resolveGlobal51(Addr b, uint32_t m, Addr* out) { return answerFromTable<6>(b, m, out); }
int resolveVectorBlockField(Addr b, uint32_t m, Addr* out) { return answerFromTable<7>(b, m, out); }
// Paired ids differ in what they name: 59 answers the object linked from word 1, while 62 answers
// the cell holding that link. Some ids share one path, such as 78 and 82, which are both C.1>.4.
int resolveCameraField(Addr b, uint32_t m, Addr* out) { return answerFromTable<8>(b, m, out); }

// 112: the override object's script instance id, or the record's own word 518 while it has none.
int resolveBigRecordField(Addr b, uint32_t m, Addr* out) {
  // Handled before the table because the address depends on whether word 519 is null, which a
  // single path cannot express. The table has no row for 112, so without this branch the id would
  // be unknown.
  if (m == 112) {
    // Word 519 is about to be read from the record, so a null record must be answered first.
    if (!b) return answer(out, zeroedNullBlock());
    // The same word that member 62 names, so a write through 62 changes which cell 112 answers
    // next.
    const Addr override = cellU32(b + 519 * 4);
    // With an override the cell is at its byte 56; without one it is at byte 2072 of the record.
    // The script gets the live cell in both cases, so a write changes that object or that record.
    return answer(out, override ? override + 14 * 4 : b + 518 * 4);
  }
  return answerFromTable<9>(b, m, out);
}

int resolveKind10Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<10>(b, m, out); }
int resolveKind11Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<11>(b, m, out); }
int resolveGlobal121(Addr b, uint32_t m, Addr* out) { return answerFromTable<12>(b, m, out); }
int resolveSquadGlobals(Addr b, uint32_t m, Addr* out) { return answerFromTable<13>(b, m, out); }
int resolveGlobal39(Addr b, uint32_t m, Addr* out) { return answerFromTable<14>(b, m, out); }
int resolveKind18Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<18>(b, m, out); }
// Serves slots 24 and 25 of the resolver table, both from the rows numbered 24. Rows added under
// 25 would not be found through it.
int resolveKind24Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<24>(b, m, out); }
int resolveKind35Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<35>(b, m, out); }
int resolveKind36Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<36>(b, m, out); }
int resolveKind37Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<37>(b, m, out); }
int resolveKind38Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<38>(b, m, out); }
int resolveKind39Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<39>(b, m, out); }
int resolveKind40Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<40>(b, m, out); }
int resolveKind41Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<41>(b, m, out); }

// 240 and 241 reach through the linked record's object; any null link on the way gives a fixed cell.
int resolveKind42Field(Addr b, uint32_t m, Addr* out) {
  // Looked up here rather than through answerFromTable because a failed walk of two members needs
  // its own answer.
  const MemberPath* p = g_members.find(42, m);
  if (!p) return 0;
  Addr at;
  // The walk is tried just for these two ids. Their fixed cells are separate and are not cleared
  // here, so a value written to one remains for its next fallback, unlike in the null block. When
  // the walk succeeds, answerPath below repeats it and answers the real cell.
  if ((m == 240 || m == 241) && !followMemberPath(*p, b, &at))
    return answer(out, addrOf(&g_fallbackCells[m == 240 ? 0 : 1]));
  // The other members follow the usual null rule, including those whose path starts at a null
  // SUB.1 link.
  return answerPath(*p, b, out);
}

// OBJ is reached through word 15 of the record: member 297 answers the object, and 298 the cell
// that links it.
int resolveKind43Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<43>(b, m, out); }
int resolveKind44Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<44>(b, m, out); }
int resolveKind50Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<50>(b, m, out); }
// Also called by resolveKind56Field, so a row added to entry 51 becomes a member of entry 56 too.
int resolveKind51Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<51>(b, m, out); }
int resolveKind52Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<52>(b, m, out); }
int resolveKind53Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<53>(b, m, out); }
int resolveKind54Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<54>(b, m, out); }

// Entry 51 first. R is the character's linked record; without one (no script data record, or one without a
// link) it is the 0xFF record, and then S, the object R.6 would name, is absent: 0xFFFFFFFF is no object.
int resolveKind56Field(Addr b, uint32_t m, Addr* out) {
  // A return of 1 means the out parameter is already filled. No id has rows in both entries today;
  // if one were added to both, entry 51 would win.
  if (resolveKind51Field(b, m, out)) return 1;
  const MemberPath* p = g_members.find(56, m);
  if (!p) return 0;
  // Members 197 and 204 start at the bound record and need neither R nor S, so the chain below is
  // skipped for them.
  if (p->root == PathRoot::kBound) return answerPath(*p, b, out);
  // From the inside out: word 15 is the object, its word 8 the motion record, word 17 of that the
  // script data record C, and word 3 of C is SUB. A null anywhere makes sub 0, which then leads to
  // the 0xFF record.
  const Addr sub = linkAt(linkAt(linkAt(linkAt(b, 15), 8), 17), 3);
  // s starts at 0 and stays so unless a real linked record exists.
  Addr r = linkAt(sub, 1), s = 0;
  if (r) {
    // S is read only from a real record. Taken from the 0xFF record it would be 0xFFFFFFFF, which
    // is not null, and the walks below would follow it as an address.
    s = cellU32(r + 6 * 4);
  } else {
    // Refilled on each use because the previous answer may have handed out a cell in it that a
    // script then wrote.
    std::memset(g_noLinkedRecord, 0xFF, kNoLinkedRecordBytes);
    r = addrOf(g_noLinkedRecord);
  }
  // r is not null by now, so R members do not use the null block: with no linked record, member
  // 244 (R.3) reads as all ones, not 0. S can be null, and then member 276 answers 0.
  const Addr root = p->root == PathRoot::kLinked ? r : s;
  Addr at;
  // The plain null rule would give both members the start of the block, making 355 and 356 one
  // cell. With the offset, 355 is word 4 at byte 16 and 356 is word 5 at byte 20, and both read 0.
  if ((m == 355 || m == 356) && !followMemberPath(*p, root, &at))
    return answer(out, zeroedNullBlock() + 4 * p->field);  // as if the null block were S's motion record
  // Only a missing S, motion record or script data record leads to the fixed cell. If those exist
  // but word 2 of the data record is null, the walk fails below and the zeroed block is answered
  // instead.
  if (m == 359 && !linkAt(linkAt(s, 8), 17)) return answer(out, addrOf(&g_fallbackCells[2]));
  return answerPath(*p, root, out);
}

// Members 364 and 366 both name word 14 of the record linked from word 4. 369 is the cell of its
// word 21, and 370 the record that cell points to.
int resolveKind57Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<57>(b, m, out); }
// Entries 58 to 62 reuse ids over different layouts: 378 is word 108 here, 103 in entry 59 and 98
// in 60, 61 and 62. The entry must therefore match the record really linked from word 4, since
// nothing here checks its layout. Member 399 is word 242, at byte 968.
int resolveKind58Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<58>(b, m, out); }
int resolveKind59Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<59>(b, m, out); }
int resolveKind60Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<60>(b, m, out); }
int resolveKind61Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<61>(b, m, out); }
int resolveKind62Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<62>(b, m, out); }
int resolveKind63Field(Addr b, uint32_t m, Addr* out) { return answerFromTable<63>(b, m, out); }
int resolveKind64Variable(Addr b, uint32_t m, Addr* out) { return answerFromTable<64>(b, m, out); }
int resolveSelfVar(Addr b, uint32_t m, Addr* out) { return answerFromTable<65>(b, m, out); }
int resolveDynRecordVar(Addr b, uint32_t m, Addr* out) { return answerFromTable<66>(b, m, out); }
int resolveObjectVar(Addr b, uint32_t m, Addr* out) { return answerFromTable<67>(b, m, out); }
int resolveVar50(Addr b, uint32_t m, Addr* out) { return answerFromTable<69>(b, m, out); }
int resolveClassVariable(Addr b, uint32_t m, Addr* out) { return answerFromTable<71>(b, m, out); }
int resolveEffectVariable(Addr b, uint32_t m, Addr* out) { return answerFromTable<72>(b, m, out); }

// The checks run from special to general: engine globals, the upper limit, the table rows, the
// coded ids, and then the plain cells. The default case accepts whatever reaches it, so an id that
// needs other treatment must be caught before it.
int resolveControllerVar(Addr k, uint32_t id, Addr* out) {
  // These ids do not use k, so they resolve in the same way for every controller.
  if (id < kEngineGlobalCount) return resolveEngineGlobal(id, out);
  // 170 is the last id accepted; this keeps larger ones from reaching controllerGlobalCell in the
  // default case.
  if (id > 170) return 0;
  // Must come before the switch. Otherwise ids such as 100 and 133, which belong to the controller
  // record, would fall into the default and answer a global cell.
  if (const MemberPath* p = g_members.find(68, id)) return answerPath(*p, k, out);
  switch (id) {
    case 97:
    // A known member that is null: the return is 1, so the script sees a null reference and not an
    // unknown id.
    case 99:
      return answer(out, 0);
    case 98:
      return answer(out, 1);  // a marker that is not null; it must not be read as a cell
    // The pairs are 102 with 101, 130 with 127, 131 with 128 and 132 with 129. The first id
    // answers the address stored in the cell, while the second falls to the default and answers
    // the cell itself. Storing a new address through 101 thus changes what 102 answers next.
    case 102:
    case 130:
    case 131:
    case 132:
      // The record whose address the cell of 101, 127, 128 or 129 holds.
      return answer(out, loadU32(controllerGlobalCell(id == 102 ? 101 : id - 3)));
    case 126:
      return answer(out, addrOf(soundSystemInstance));
    default:
      // Answers the address of the cell and not its content, so a script can write through it.
      return answer(out, addrOf(controllerGlobalCell(id)));
  }
}

// Hands the same function out as a global resolver, so a change to resolveControllerVar affects
// both this use and slot 68 of the table below.
GlobalResolver controllerResolverAddr() { return resolveControllerVar; }

// The position is the entry number, so a resolver must stand at the number its rows use, and
// inserting a line in the middle would shift every later entry. Entries without members hold
// resolveNothing rather than null, so a slot can be called without a test. If the count grows, the
// new slots need initializers too, as C++ would leave them null.
InstanceVarResolver instanceVarResolverTable[kInstanceVarResolverCount] = {
    resolveTransformField,   // 0
    resolveLinkField,        // 1
    resolveIndexedField,     // 2
    resolveBodyParamField,   // 3
    resolveHexField,         // 4
    resolvePoolRecordField,  // 5
    resolveGlobal51,         // 6
    resolveVectorBlockField, // 7
    resolveCameraField,      // 8
    resolveBigRecordField,   // 9
    resolveKind10Field,      // 10
    resolveKind11Field,      // 11
    resolveGlobal121,        // 12
    resolveSquadGlobals,     // 13
    resolveGlobal39,         // 14
    resolveNothing,          // 15
    resolveNothing,          // 16
    resolveNothing,          // 17
    resolveKind18Field,      // 18
    resolveNothing,          // 19
    resolveNothing,          // 20
    resolveNothing,          // 21
    resolveNothing,          // 22
    resolveNothing,          // 23
    resolveKind24Field,      // 24
    resolveKind24Field,      // 25
    resolveNothing,          // 26
    resolveNothing,          // 27
    resolveNothing,          // 28
    resolveNothing,          // 29
    resolveNothing,          // 30
    resolveNothing,          // 31
    resolveNothing,          // 32
    resolveNothing,          // 33
    resolveNothing,          // 34
    resolveKind35Field,      // 35
    resolveKind36Field,      // 36
    resolveKind37Field,      // 37
    resolveKind38Field,      // 38
    resolveKind39Field,      // 39
    resolveKind40Field,      // 40
    resolveKind41Field,      // 41
    resolveKind42Field,      // 42
    resolveKind43Field,      // 43
    resolveKind44Field,      // 44
    resolveNothing,          // 45
    resolveNothing,          // 46
    resolveNothing,          // 47
    resolveNothing,          // 48
    resolveNothing,          // 49
    resolveKind50Field,      // 50
    resolveKind51Field,      // 51
    resolveKind52Field,      // 52
    resolveKind53Field,      // 53
    resolveKind54Field,      // 54
    resolveNothing,          // 55
    resolveKind56Field,      // 56
    resolveKind57Field,      // 57
    resolveKind58Field,      // 58
    resolveKind59Field,      // 59
    resolveKind60Field,      // 60
    resolveKind61Field,      // 61
    resolveKind62Field,      // 62
    resolveKind63Field,      // 63
    resolveKind64Variable,   // 64
    resolveSelfVar,          // 65
    resolveDynRecordVar,     // 66
    resolveObjectVar,        // 67
    resolveControllerVar,    // 68
    resolveVar50,            // 69
    resolveNothing,          // 70
    resolveClassVariable,    // 71
    resolveEffectVariable,   // 72
};
