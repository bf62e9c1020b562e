// Transcribed once from the initial sound by a script that is not kept; no
// program in the repository writes this file, which is kept by hand. The
// state XML of the template preset: the "INIT" sound with every control at its
// default, the voice settings of the initial patch and three engine parameters
// this system keeps as they are.

#include <cstddef>

namespace ov25::detail {

// Without this declaration the const array defined below would be visible only inside this source
// file, because a namespace-scope const object gets internal linkage by default in C++. Declaring
// it extern first gives the definition external linkage. That lets the matching extern declaration
// in PresetSchema.cpp bind to it at link time. The type and name must stay exactly as declared
// there, or the link fails.
extern const char templateStateXml[];
// This is extern for the same reason as the array. It is also needed because PresetSchema.cpp sees
// the array with an unknown bound and so cannot apply sizeof to it. templateFile reads this count
// for the Comp chunk's 32-bit length field and for the chunk offsets. With a size of 1000,
// compSize is 4 + 1000 = 1004 and the list offset is 48 + 1004 = 1052. The file then ends 28 bytes
// later, at 1080. So the count must match the text exactly and stay below 2^32.
extern const std::size_t templateStateXmlSize;

// Adjacent string literals join into one array, and it ends in a single NUL. Inside, each double
// quote must stay escaped as \" so the text remains well-formed XML with one Preset element of
// Param children, each carrying an id and a textual val. One val is the empty string. The Params
// are not in numeric id order throughout: a run near the end restarts below the last id before it,
// and the text keeps that order as written. Any edit changes every preset file built from scratch,
// because schema.templatePreset is built from this text. It does not change a preset whose
// snapshot already carries its source file, since encoding rewrites that file instead. The Param
// ids of the schema rows come from the control table, so an edit here must not drop a row's id
// unless that row is one a file may lack.
const char templateStateXml[] =
    "<Preset pluginId=\"4F563235\" name=\"INIT\" category=\"Factory\">"
    "<Param id=\"0\" val=\"INIT\"/><Param id=\"12219\" val=\"10\"/><Param id=\"13064\" val=\"4\"/><Param id=\"16691\" val=\"3.2\"/><Param id=\"80619\" val=\"0\"/><Param id=\"1874495\" val=\"0\"/>"
    "<Param id=\"7025080\" val=\"5.0295\"/><Param id=\"11770177\" val=\"5.2\"/><Param id=\"20654223\" val=\"4\"/><Param id=\"20826267\" val=\"0\"/><Param id=\"22740627\" val=\"10\"/><Param id=\"28605167\" val=\"9\"/>"
    "<Param id=\"47393841\" val=\"4.32241\"/><Param id=\"47466673\" val=\"0\"/><Param id=\"50564851\" val=\"0\"/><Param id=\"54080791\" val=\"7.257725\"/><Param id=\"58998532\" val=\"0\"/><Param id=\"67711825\" val=\"5.33285\"/>"
    "<Param id=\"80952188\" val=\"0\"/><Param id=\"95575060\" val=\"0\"/><Param id=\"99459424\" val=\"9.991779\"/><Param id=\"104503070\" val=\"5.61659\"/><Param id=\"117038415\" val=\"1.62232\"/><Param id=\"151514510\" val=\"4.41\"/>"
    "<Param id=\"153162749\" val=\"4.84\"/><Param id=\"157115910\" val=\"0\"/><Param id=\"188361871\" val=\"0\"/><Param id=\"211837936\" val=\"0\"/><Param id=\"212637196\" val=\"0\"/><Param id=\"213704416\" val=\"-10\"/>"
    "<Param id=\"218487863\" val=\"7.1127453\"/><Param id=\"223651072\" val=\"0\"/><Param id=\"228757395\" val=\"0\"/><Param id=\"229598550\" val=\"0\"/><Param id=\"245649058\" val=\"-10\"/><Param id=\"248527266\" val=\"0\"/>"
    "<Param id=\"254856609\" val=\"0\"/><Param id=\"255535205\" val=\"0\"/><Param id=\"257014227\" val=\"0\"/><Param id=\"260072203\" val=\"-10\"/><Param id=\"265350379\" val=\"0\"/><Param id=\"275549707\" val=\"0\"/>"
    "<Param id=\"282201116\" val=\"0\"/><Param id=\"289434971\" val=\"7.257725\"/><Param id=\"295277806\" val=\"0\"/><Param id=\"306786383\" val=\"0\"/><Param id=\"307602393\" val=\"0\"/><Param id=\"313592965\" val=\"0\"/>"
    "<Param id=\"313724624\" val=\"0.8624965\"/><Param id=\"335444456\" val=\"0\"/><Param id=\"340645194\" val=\"10\"/><Param id=\"343480145\" val=\"10\"/><Param id=\"344807030\" val=\"0\"/><Param id=\"348662300\" val=\"0\"/>"
    "<Param id=\"349642355\" val=\"10\"/><Param id=\"354822250\" val=\"0\"/><Param id=\"355747051\" val=\"2\"/><Param id=\"358298549\" val=\"0\"/><Param id=\"376659284\" val=\"10\"/><Param id=\"378909422\" val=\"4.34665\"/>"
    "<Param id=\"401764461\" val=\"2\"/><Param id=\"406914637\" val=\"0\"/><Param id=\"410191521\" val=\"5\"/><Param id=\"421557915\" val=\"0\"/><Param id=\"427136904\" val=\"0\"/><Param id=\"447172749\" val=\"0\"/>"
    "<Param id=\"448541761\" val=\"7.257725\"/><Param id=\"465100788\" val=\"0.25\"/><Param id=\"489784126\" val=\"3.2\"/><Param id=\"492867653\" val=\"0\"/><Param id=\"494097852\" val=\"-1\"/><Param id=\"506008287\" val=\"0\"/>"
    "<Param id=\"507293302\" val=\"4.5\"/><Param id=\"521392278\" val=\"0\"/><Param id=\"523613083\" val=\"0\"/><Param id=\"529238614\" val=\"0\"/><Param id=\"533549817\" val=\"0\"/><Param id=\"534229358\" val=\"0\"/>"
    "<Param id=\"538739905\" val=\"0\"/><Param id=\"548285793\" val=\"0\"/><Param id=\"555684851\" val=\"0\"/><Param id=\"567586225\" val=\"0\"/><Param id=\"572072243\" val=\"-10\"/><Param id=\"573177145\" val=\"0\"/>"
    "<Param id=\"593868933\" val=\"0\"/><Param id=\"625865492\" val=\"-10\"/><Param id=\"628366093\" val=\"0\"/><Param id=\"629216177\" val=\"9.991779\"/><Param id=\"629387132\" val=\"0\"/><Param id=\"629976945\" val=\"0\"/>"
    "<Param id=\"636311501\" val=\"0\"/><Param id=\"641297515\" val=\"0.8624965\"/><Param id=\"649154949\" val=\"11008\"/><Param id=\"650609911\" val=\"0\"/><Param id=\"651006973\" val=\"0\"/><Param id=\"673670400\" val=\"-10\"/>"
    "<Param id=\"678014856\" val=\"7.1127453\"/><Param id=\"678047878\" val=\"10\"/><Param id=\"685080294\" val=\"-10\"/><Param id=\"695094663\" val=\"4.5\"/><Param id=\"707461147\" val=\"10\"/><Param id=\"708847504\" val=\"0\"/>"
    "<Param id=\"712732545\" val=\"0\"/><Param id=\"718050943\" val=\"10\"/><Param id=\"718268630\" val=\"5.61\"/><Param id=\"719377807\" val=\"0\"/><Param id=\"722076323\" val=\"4\"/><Param id=\"744780633\" val=\"0\"/>"
    "<Param id=\"779198218\" val=\"0\"/><Param id=\"783709372\" val=\"-20\"/><Param id=\"791220334\" val=\"-10\"/><Param id=\"796116185\" val=\"5\"/><Param id=\"797945602\" val=\"0\"/><Param id=\"800644975\" val=\"0\"/>"
    "<Param id=\"804333696\" val=\"0\"/><Param id=\"816339918\" val=\"-10\"/><Param id=\"853405730\" val=\"0\"/><Param id=\"853806935\" val=\"5.5\"/><Param id=\"876535149\" val=\"0\"/><Param id=\"882943629\" val=\"7.257725\"/>"
    "<Param id=\"883656223\" val=\"0\"/><Param id=\"886848519\" val=\"0\"/><Param id=\"892094291\" val=\"4.68\"/><Param id=\"904169820\" val=\"2.50573\"/><Param id=\"911462885\" val=\"0\"/><Param id=\"920917933\" val=\"0\"/>"
    "<Param id=\"927957788\" val=\"5.11647\"/><Param id=\"928619698\" val=\"0\"/><Param id=\"941431217\" val=\"0\"/><Param id=\"942587479\" val=\"5.04982\"/><Param id=\"952605279\" val=\"4\"/><Param id=\"952907668\" val=\"5.23717\"/>"
    "<Param id=\"959883456\" val=\"0\"/><Param id=\"969101944\" val=\"7.1127453\"/><Param id=\"970457466\" val=\"0\"/><Param id=\"975278327\" val=\"0\"/><Param id=\"981899457\" val=\"0\"/><Param id=\"981949448\" val=\"0\"/>"
    "<Param id=\"983296433\" val=\"0\"/><Param id=\"986657409\" val=\"0\"/><Param id=\"988289515\" val=\"4.64557\"/><Param id=\"992326752\" val=\"0\"/><Param id=\"1014707274\" val=\"0\"/><Param id=\"1018551349\" val=\"1.8\"/>"
    "<Param id=\"1025270040\" val=\"5.2\"/><Param id=\"1027926148\" val=\"4\"/><Param id=\"1030410596\" val=\"0\"/><Param id=\"1032860446\" val=\"0\"/><Param id=\"1047561015\" val=\"0\"/><Param id=\"1061733877\" val=\"0\"/>"
    "<Param id=\"1081131349\" val=\"5.77653\"/><Param id=\"1094403861\" val=\"-20\"/><Param id=\"1095994443\" val=\"5.6593\"/><Param id=\"1099433928\" val=\"5.7693\"/><Param id=\"1117630982\" val=\"0.8624965\"/><Param id=\"1123742462\" val=\"0\"/>"
    "<Param id=\"1127801025\" val=\"12\"/><Param id=\"1135674001\" val=\"0\"/><Param id=\"1148135126\" val=\"4.61415\"/><Param id=\"1153805476\" val=\"0\"/><Param id=\"1157268041\" val=\"18\"/><Param id=\"1173325715\" val=\"0\"/>"
    "<Param id=\"1180864050\" val=\"0\"/><Param id=\"1181880880\" val=\"0\"/><Param id=\"1189924844\" val=\"3\"/><Param id=\"1191604157\" val=\"0\"/><Param id=\"1222531159\" val=\"5.54453\"/><Param id=\"1226240114\" val=\"0\"/>"
    "<Param id=\"1231539239\" val=\"4.9\"/><Param id=\"1236475422\" val=\"5.70429\"/><Param id=\"1247984579\" val=\"9\"/><Param id=\"1248670575\" val=\"5.14286\"/><Param id=\"1256417386\" val=\"0.5\"/><Param id=\"1258741012\" val=\"0\"/>"
    "<Param id=\"1263117678\" val=\"0\"/><Param id=\"1272713780\" val=\"0\"/><Param id=\"1273107421\" val=\"3\"/><Param id=\"1273342700\" val=\"0\"/><Param id=\"1274499629\" val=\"0\"/><Param id=\"1286549121\" val=\"7.1127453\"/>"
    "<Param id=\"1291007165\" val=\"5.66317\"/><Param id=\"1291241832\" val=\"4.914\"/><Param id=\"1297074000\" val=\"0\"/><Param id=\"1304645302\" val=\"0.8624965\"/><Param id=\"1316210041\" val=\"0\"/><Param id=\"1334469351\" val=\"0.1\"/>"
    "<Param id=\"1334814111\" val=\"5.14286\"/><Param id=\"1356192018\" val=\"-10\"/><Param id=\"1360904030\" val=\"0\"/><Param id=\"1361908195\" val=\"0\"/><Param id=\"1368241218\" val=\"0\"/><Param id=\"1370313055\" val=\"0\"/>"
    "<Param id=\"1370508761\" val=\"0\"/><Param id=\"1372826325\" val=\"12\"/><Param id=\"1377334053\" val=\"-10\"/><Param id=\"1382280139\" val=\"4.32\"/><Param id=\"1385739103\" val=\"-10\"/><Param id=\"1390636497\" val=\"0\"/>"
    "<Param id=\"1392691591\" val=\"0\"/><Param id=\"1397043023\" val=\"0\"/><Param id=\"1399106374\" val=\"0\"/><Param id=\"1403598121\" val=\"0\"/><Param id=\"1418587187\" val=\"4.55326\"/><Param id=\"1424649802\" val=\"0\"/>"
    "<Param id=\"1442744925\" val=\"0\"/><Param id=\"1448752366\" val=\"0\"/><Param id=\"1459365289\" val=\"0\"/><Param id=\"1468463631\" val=\"0\"/><Param id=\"1484127118\" val=\"0\"/><Param id=\"1488114208\" val=\"0\"/>"
    "<Param id=\"1505364185\" val=\"-10\"/><Param id=\"1520189017\" val=\"0.16359\"/><Param id=\"1521444107\" val=\"5.39\"/><Param id=\"1526508595\" val=\"0\"/><Param id=\"1527821617\" val=\"0\"/><Param id=\"1535510878\" val=\"7.8624964\"/>"
    "<Param id=\"1546495526\" val=\"5.19169\"/><Param id=\"1556324455\" val=\"0\"/><Param id=\"1575094175\" val=\"0\"/><Param id=\"1575424567\" val=\"0\"/><Param id=\"1580425865\" val=\"4.59\"/><Param id=\"1592087950\" val=\"0\"/>"
    "<Param id=\"1611457097\" val=\"9.991779\"/><Param id=\"1614559640\" val=\"4.59\"/><Param id=\"1624654755\" val=\"4\"/><Param id=\"1626986663\" val=\"7.1127453\"/><Param id=\"1627425247\" val=\"0\"/><Param id=\"1627545209\" val=\"0\"/>"
    "<Param id=\"1634472732\" val=\"0\"/><Param id=\"1634985503\" val=\"0\"/><Param id=\"1648587520\" val=\"-10\"/><Param id=\"1649343719\" val=\"0\"/><Param id=\"1658000377\" val=\"0\"/><Param id=\"1658623982\" val=\"0\"/>"
    "<Param id=\"1672342172\" val=\"9\"/><Param id=\"1679338855\" val=\"4.68\"/><Param id=\"1683356101\" val=\"5.63378\"/><Param id=\"1688012289\" val=\"0\"/><Param id=\"1693680726\" val=\"-10\"/><Param id=\"1716676076\" val=\"0\"/>"
    "<Param id=\"1718693882\" val=\"0\"/><Param id=\"1722944867\" val=\"0\"/><Param id=\"1727677379\" val=\"0\"/><Param id=\"1730859599\" val=\"7.257725\"/><Param id=\"1737666658\" val=\"0\"/><Param id=\"1743449488\" val=\"4.91557\"/>"
    "<Param id=\"1755889808\" val=\"5.37429\"/><Param id=\"1756140523\" val=\"0\"/><Param id=\"1761898718\" val=\"0.08\"/><Param id=\"1765792145\" val=\"0\"/><Param id=\"1782977786\" val=\"0\"/><Param id=\"1787703473\" val=\"0\"/>"
    "<Param id=\"1791391004\" val=\"1.2\"/><Param id=\"1802141994\" val=\"0\"/><Param id=\"1809414618\" val=\"-10\"/><Param id=\"1813314836\" val=\"0\"/><Param id=\"1817876813\" val=\"10\"/><Param id=\"1821319891\" val=\"0\"/>"
    "<Param id=\"1854316362\" val=\"0.2\"/><Param id=\"1859236940\" val=\"0\"/><Param id=\"1859883037\" val=\"5.24286\"/><Param id=\"1860091140\" val=\"0\"/><Param id=\"1867686308\" val=\"3.3333333\"/><Param id=\"1871223239\" val=\"0\"/>"
    "<Param id=\"1888221365\" val=\"6.6666665\"/><Param id=\"1891549275\" val=\"0\"/><Param id=\"1892882711\" val=\"\"/><Param id=\"1898957782\" val=\"0\"/><Param id=\"1901857459\" val=\"0\"/><Param id=\"1912135216\" val=\"0\"/>"
    "<Param id=\"1914815382\" val=\"0\"/><Param id=\"1932565681\" val=\"-10\"/><Param id=\"1933942148\" val=\"0\"/><Param id=\"1934361406\" val=\"9.991779\"/><Param id=\"1935988530\" val=\"0\"/><Param id=\"1945618341\" val=\"0\"/>"
    "<Param id=\"1949730034\" val=\"0\"/><Param id=\"1952704101\" val=\"0\"/><Param id=\"1958535435\" val=\"0\"/><Param id=\"1981269459\" val=\"2.5\"/><Param id=\"1985747728\" val=\"5\"/><Param id=\"1992572150\" val=\"2\"/>"
    "<Param id=\"1993086112\" val=\"0\"/><Param id=\"2001553161\" val=\"0\"/><Param id=\"2019366434\" val=\"-10\"/><Param id=\"2035176157\" val=\"0\"/><Param id=\"2046204681\" val=\"4.91557\"/><Param id=\"2049455725\" val=\"5.72\"/>"
    "<Param id=\"2064827951\" val=\"0\"/><Param id=\"2065064449\" val=\"0\"/><Param id=\"2079349163\" val=\"5.02028\"/><Param id=\"2098440176\" val=\"9\"/><Param id=\"2102184651\" val=\"0\"/><Param id=\"2103106548\" val=\"0\"/>"
    "<Param id=\"2115514883\" val=\"0\"/><Param id=\"1802502000\" val=\"1\"/><Param id=\"1802502001\" val=\"0.3\"/><Param id=\"1802502002\" val=\"1\"/><Param id=\"1802502003\" val=\"-2.5\"/><Param id=\"1802620000\" val=\"16\"/>"
    "<Param id=\"1802620001\" val=\"0\"/><Param id=\"1802620002\" val=\"0.6\"/><Param id=\"1802620003\" val=\"1\"/><Param id=\"1802620004\" val=\"1\"/><Param id=\"1802620005\" val=\"1\"/><Param id=\"1802620006\" val=\"0\"/>"
    "<Param id=\"1802620007\" val=\"0\"/><Param id=\"1802620008\" val=\"1\"/><Param id=\"1802620009\" val=\"0\"/><Param id=\"1802620010\" val=\"0\"/><Param id=\"1802620011\" val=\"50\"/><Param id=\"1802620012\" val=\"0\"/>"
    "<Param id=\"1802620013\" val=\"1\"/><Param id=\"1802620014\" val=\"0\"/><Param id=\"1802620015\" val=\"7\"/><Param id=\"1802620016\" val=\"70\"/><Param id=\"1802620017\" val=\"6\"/><Param id=\"1802620018\" val=\"50\"/>"
    "<Param id=\"1802620019\" val=\"1\"/><Param id=\"1802620020\" val=\"1\"/><Param id=\"1802620021\" val=\"50\"/><Param id=\"1802620022\" val=\"50\"/><Param id=\"1802620023\" val=\"80\"/><Param id=\"1802620024\" val=\"0\"/>"
    "<Param id=\"1802620025\" val=\"0\"/><Param id=\"1802620026\" val=\"24\"/><Param id=\"1802620027\" val=\"4\"/><Param id=\"1802620028\" val=\"25\"/><Param id=\"1802620029\" val=\"0\"/><Param id=\"1802620030\" val=\"36\"/>"
    "<Param id=\"1802620031\" val=\"90\"/><Param id=\"1802620032\" val=\"12\"/><Param id=\"1802620033\" val=\"35\"/><Param id=\"1802620034\" val=\"1\"/><Param id=\"1802620035\" val=\"0\"/><Param id=\"1802620036\" val=\"60\"/>"
    "<Param id=\"1802620037\" val=\"0\"/><Param id=\"1802620038\" val=\"20\"/><Param id=\"1802620039\" val=\"0\"/><Param id=\"1802620040\" val=\"0\"/><Param id=\"1802620041\" val=\"0\"/><Param id=\"1802620042\" val=\"0\"/>"
    "<Param id=\"1802620043\" val=\"1\"/><Param id=\"1802620044\" val=\"1\"/><Param id=\"1802620045\" val=\"0\"/><Param id=\"1802620046\" val=\"0\"/><Param id=\"1802620047\" val=\"2\"/><Param id=\"1802620048\" val=\"0\"/>"
    "<Param id=\"1802620049\" val=\"1\"/><Param id=\"1802620050\" val=\"4\"/><Param id=\"1802620051\" val=\"0\"/><Param id=\"1802620052\" val=\"38\"/><Param id=\"1802620053\" val=\"50\"/><Param id=\"1802620054\" val=\"25\"/>"
    "<Param id=\"1802620055\" val=\"0\"/><Param id=\"1802620056\" val=\"28\"/><Param id=\"1802620057\" val=\"34\"/><Param id=\"1802620058\" val=\"85\"/><Param id=\"1802620059\" val=\"0\"/><Param id=\"1802620060\" val=\"0.35\"/>"
    "<Param id=\"1802620061\" val=\"5\"/><Param id=\"1802620062\" val=\"10\"/><Param id=\"1802620063\" val=\"0\"/><Param id=\"1802620064\" val=\"0.28\"/><Param id=\"1802620065\" val=\"2.2\"/><Param id=\"1802620066\" val=\"85\"/>"
    "<Param id=\"1802620067\" val=\"0\"/><Param id=\"1802620068\" val=\"28\"/><Param id=\"1802620069\" val=\"38\"/><Param id=\"1802620070\" val=\"85\"/><Param id=\"1802620071\" val=\"0\"/><Param id=\"1802620072\" val=\"62\"/>"
    "<Param id=\"1802620073\" val=\"48\"/><Param id=\"1802620074\" val=\"55\"/><Param id=\"1802620075\" val=\"0\"/><Param id=\"1802620076\" val=\"2\"/><Param id=\"1802620077\" val=\"3\"/><Param id=\"1802620078\" val=\"1\"/>"
    "<Param id=\"1802620079\" val=\"250\"/><Param id=\"1802620080\" val=\"375\"/><Param id=\"1802620081\" val=\"0\"/><Param id=\"1802620082\" val=\"0\"/><Param id=\"1802620083\" val=\"12\"/><Param id=\"1802620084\" val=\"100\"/>"
    "<Param id=\"1802620085\" val=\"0\"/><Param id=\"1802620086\" val=\"0\"/><Param id=\"1802620087\" val=\"0\"/><Param id=\"1802620088\" val=\"0\"/><Param id=\"1802620089\" val=\"0\"/><Param id=\"1802620090\" val=\"0\"/>"
    "<Param id=\"1802620091\" val=\"0\"/><Param id=\"1802620092\" val=\"0\"/><Param id=\"1802620093\" val=\"0\"/><Param id=\"1802620094\" val=\"0\"/><Param id=\"1802620095\" val=\"0\"/><Param id=\"1802620096\" val=\"0\"/>"
    "<Param id=\"1802620097\" val=\"0\"/><Param id=\"1802620098\" val=\"0\"/><Param id=\"1802620099\" val=\"0\"/><Param id=\"1802620100\" val=\"0\"/><Param id=\"1802620101\" val=\"0\"/><Param id=\"1802620102\" val=\"0\"/>"
    "<Param id=\"1802620103\" val=\"0\"/><Param id=\"1802620104\" val=\"0\"/><Param id=\"1802620105\" val=\"0\"/><Param id=\"1802620106\" val=\"0\"/><Param id=\"1802620107\" val=\"0\"/><Param id=\"1802620108\" val=\"0\"/>"
    "<Param id=\"1802620109\" val=\"0\"/><Param id=\"1802620110\" val=\"0\"/><Param id=\"1802620111\" val=\"0\"/><Param id=\"1802620112\" val=\"0\"/><Param id=\"1802620113\" val=\"0\"/><Param id=\"1802620114\" val=\"0\"/>"
    "<Param id=\"1802620115\" val=\"0\"/><Param id=\"1802620116\" val=\"0\"/><Param id=\"1802620117\" val=\"0\"/><Param id=\"1802620118\" val=\"0\"/><Param id=\"1802620119\" val=\"0\"/><Param id=\"1802620120\" val=\"5\"/>"
    "<Param id=\"1802620121\" val=\"-3\"/><Param id=\"1802620122\" val=\"0\"/><Param id=\"1802620123\" val=\"0\"/><Param id=\"1802620124\" val=\"0\"/><Param id=\"1802620125\" val=\"0\"/><Param id=\"1802620126\" val=\"0\"/>"
    "<Param id=\"1802620127\" val=\"0\"/><Param id=\"1802620128\" val=\"0\"/><Param id=\"1802620129\" val=\"5.1\"/><Param id=\"1802620130\" val=\"0\"/><Param id=\"1802620131\" val=\"0\"/><Param id=\"1802620132\" val=\"1\"/>"
    "<Param id=\"1802620133\" val=\"1\"/><Param id=\"1802620134\" val=\"1\"/><Param id=\"1802620135\" val=\"1\"/><Param id=\"1802620136\" val=\"1\"/><Param id=\"1802620137\" val=\"1\"/><Param id=\"1802620138\" val=\"0\"/>"
    "<Param id=\"1802620139\" val=\"0\"/><Param id=\"1802620140\" val=\"7.1127453\"/>"
    "</Preset>";
// The size is the array's sizeof minus one, so it leaves out the terminating NUL the literal adds.
// For example, a literal "ab" has sizeof 3 and a size of 2. This way the Comp chunk holds only the
// XML text, with no trailing zero byte, and its length field matches. sizeof works here only
// because this file holds the array's complete definition.
const std::size_t templateStateXmlSize = sizeof(templateStateXml) - 1;

}  // namespace ov25::detail
