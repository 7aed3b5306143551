// Element information: every field of one element, where each attribute
// sits per class and schema, units, materials, and text that stays valid.
#include <gtest/gtest.h>

#include <string>

#include "interpret/element_info.h"
#include "interpret/ifc_class_names.h"
#include "interpret/property_values.h"
#include "info_fixture.h"
#include "spf/utf8.h"

namespace quarnix::interpret {
namespace {

using testing::kBody;
using testing::kBuilding;
using testing::parse_schema;

// Keeps together what element_info_json reads, so that plan and relation index always belong to
// the model they were built from.
struct Opened {
  spf::SpfModel model;
  MeshPlan plan;
  RelationIndex index;
};

// Takes a file through the three steps in the order they depend on each other: the parsed model
// first, then the plan and the relation index, both built from it. The data must bring its own
// placement and shape rows, which is why callers prepend kBody.
Opened open(std::string_view schema, const std::string& data) {
  Opened o{parse_schema(schema, data), {}, {}};
  auto plan = plan_model(o.model);
  EXPECT_TRUE(plan.ok()) << plan.error();
  o.plan = std::move(plan.value());
  o.index = RelationIndex::build(o.model);
  return o;
}

// The index is a position in plan.products, not an express id. With kBuilding, 0 is the wall #20,
// 1 the flight #23, 2 the chair #26 and 3 the door #27.
std::string info(const Opened& o, uint32_t instance_index) {
  return element_info_json(o.model, o.plan, o.index, instance_index);
}

TEST(ElementInfo, WallCarriesEveryFieldWithTypedValuesAndUnits) {
  const Opened o = open("IFC4", std::string(kBody) + kBuilding);
  // The stair #22 has no shape of its own, so it is not a product and only its flight is; a fifth
  // product would shift the indices used below.
  ASSERT_EQ(o.plan.products.size(), 4u);
  // Instance 0 is the wall: contained in a room, so the storey is found
  // through the room; the type's set follows the instance's own; the
  // repeated gypsum layer is named once; the project unit is mm while the
  // Height property brings its own metre.
  EXPECT_EQ(info(o, 0),
            R"({"instance_index":0,"express_id":20,"class":"IfcWall","global_id":"0000000000000000000020",)"
            R"("name":"Wall A","description":"Interior","object_type":"Partition","tag":"T-1",)"
            R"("predefined_type":"PARTITIONING",)"
            R"("storey":{"express_id":13,"class":"IfcBuildingStorey","name":"Level 1"},)"
            R"("space":{"express_id":14,"class":"IfcSpace","name":"Room 1"},)"
            R"("type":{"express_id":30,"class":"IfcWallType","name":"Partition 100"},)"
            R"("materials":["Gypsum","Stud"],"property_sets":[)"
            R"({"name":"Pset_Test","source":"instance","kind":"properties","properties":[)"
            R"({"name":"IsExternal","value":false,"type":"IfcBoolean","unit":null},)"
            R"({"name":"Width","value":100.0,"type":"IfcLengthMeasure","unit":"mm"},)"
            R"({"name":"Height","value":2.5,"type":"IfcPositiveLengthMeasure","unit":"m"},)"
            R"({"name":"Status","value":["NEW","EXISTING"],"type":"IfcLabel","unit":null},)"
            R"({"name":"Offsets","value":[1.0,2.5],"type":"IfcLengthMeasure","unit":"mm"},)"
            R"({"name":"Slope","value":{"lower":5.0,"upper":30.0},"type":"IfcPlaneAngleMeasure","unit":"°"},)"
            R"({"name":"Checked","value":null,"type":"IfcLogical","unit":null},)"
            R"({"name":"Frame.Depth","value":50.0,"type":"IfcLengthMeasure","unit":"mm"},)"
            R"({"name":"Curve","value":{"defining":[1.0,2.0],"defined":[3.0,4.0]},"type":"IfcMassMeasure","unit":"kg"}]},)"
            R"({"name":"BaseQuantities","source":"instance","kind":"quantities","properties":[)"
            R"({"name":"Length","value":4500.0,"type":"IfcQuantityLength","unit":"mm"},)"
            R"({"name":"NetSideArea","value":12.3,"type":"IfcQuantityArea","unit":"m²"},)"
            R"({"name":"Count","value":3,"type":"IfcQuantityCount","unit":null}]},)"
            R"({"name":"Pset_WallCommon","source":"type","kind":"properties","properties":[)"
            R"({"name":"FireRating","value":"EI 60","type":"IfcLabel","unit":null}]}]})");
}

TEST(ElementInfo, OtherElementsOfTheBuilding) {
  const Opened o = open("IFC4", std::string(kBody) + kBuilding);
  struct Case {
    uint32_t index;
    const char* fragment;
  };
  // The flight is listed in storey #13 directly, besides being part of the stair. The door has no
  // material relation, only its type #70 has, so Oak must be found through the type. The chair's
  // fragment runs unbroken from tag to property_sets, which also shows that nothing of the other
  // elements leaks into it.
  const Case cases[] = {
      // A flight's PredefinedType sits after its riser and tread figures.
      {1, R"("class":"IfcStairFlight")"},
      {1, R"("predefined_type":"STRAIGHT")"},
      {1, R"("storey":{"express_id":13,)"},
      // A door's sits after its overall sizes; its material comes from its type.
      {3, R"("predefined_type":"DOOR")"},
      {3, R"("type":{"express_id":70,"class":"IfcDoorType","name":"Door type"},"materials":["Oak"])"},
      // Contained nowhere, and an omitted PredefinedType is null.
      {2, R"("tag":null,"predefined_type":null,"storey":null,"space":null,"type":null,"materials":[],"property_sets":[])"},
  };
  for (const Case& c : cases)
    EXPECT_NE(info(o, c.index).find(c.fragment), std::string::npos) << c.index << ": " << c.fragment;
}

TEST(ElementInfo, OlderSchemaPositionsAndTypeThroughProperties) {
  // Three things differ from the newer building: the wall reaches its type #30 through a property
  // relation (#33) instead of a type relation, the wall row ends after the tag, and the length
  // unit has no prefix, so Thickness reads 0.2 m. That property hangs on the type's own set #31.
  const std::string data =
      std::string(kBody) +
      "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,#2);\n"
      "#2=IFCUNITASSIGNMENT((#3));\n"
      "#3=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
      "#13=IFCBUILDINGSTOREY('0000000000000000000013',$,'Ground',$,$,$,$,$,.ELEMENT.,0.);\n"
      "#17=IFCRELAGGREGATES('0000000000000000000017',$,$,$,#1,(#13));\n"
      "#20=IFCWALLSTANDARDCASE('0000000000000000000020',$,'Wall',$,$,#102,#107,$);\n"
      "#21=IFCSLAB('0000000000000000000021',$,'Slab',$,$,#102,#107,$,.FLOOR.);\n"
      "#22=IFCBUILDINGELEMENTPROXY('0000000000000000000022',$,'Proxy',$,$,#102,#107,$,.ELEMENT.);\n"
      "#23=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000023',$,$,$,(#20,#21,#22),#13);\n"
      "#30=IFCWALLTYPE('0000000000000000000030',$,'Old type',$,$,(#31),$,$,$,.STANDARD.);\n"
      "#31=IFCPROPERTYSET('0000000000000000000031',$,'Pset_WallCommon',$,(#32));\n"
      "#32=IFCPROPERTYSINGLEVALUE('Thickness',$,IFCPOSITIVELENGTHMEASURE(0.2),$);\n"
      "#33=IFCRELDEFINESBYPROPERTIES('0000000000000000000033',$,$,$,(#20),#30);\n"
      "#40=IFCMATERIAL('Brick');\n"
      "#41=IFCMATERIAL('Mortar');\n"
      "#42=IFCMATERIALLIST((#40,#41));\n"
      "#43=IFCRELASSOCIATESMATERIAL('0000000000000000000043',$,$,$,(#20),#42);\n";
  const Opened o = open("IFC2X3", data);
  // Guards the indices below: 0 is the wall #20, 1 the slab #21 and 2 the proxy #22.
  ASSERT_EQ(o.plan.products.size(), 3u);
  const std::string wall = info(o, 0);
  EXPECT_NE(wall.find(R"("class":"IfcWallStandardCase")"), std::string::npos) << wall;
  EXPECT_NE(wall.find(R"("predefined_type":null)"), std::string::npos) << wall;
  EXPECT_NE(wall.find(R"("type":{"express_id":30,"class":"IfcWallType","name":"Old type"})"), std::string::npos) << wall;
  EXPECT_NE(wall.find(R"("materials":["Brick","Mortar"])"), std::string::npos) << wall;
  EXPECT_NE(wall.find(R"({"name":"Thickness","value":0.2,"type":"IfcPositiveLengthMeasure","unit":"m"})"),
            std::string::npos) << wall;
  // The slab and the proxy both carry an enumeration as their ninth argument, so the class, not
  // the presence of a value, decides whether it is reported.
  EXPECT_NE(info(o, 1).find(R"("predefined_type":"FLOOR")"), std::string::npos);
  // An older proxy's enumeration there is its composition, not a type.
  EXPECT_NE(info(o, 2).find(R"("predefined_type":null)"), std::string::npos);
}

TEST(ElementInfo, PredefinedTypePositions) {
  struct Case {
    const char* type;
    bool older;
    int position;
  };
  // Positions count from 0 over the row's arguments, and -1 means the class has no such attribute
  // in that schema. The door in kBuilding shows the 10: its tag is argument 7, height and width
  // are 8 and 9, and .DOOR. follows. The same class can differ by schema, as IFCWALL does with 8
  // and -1.
  const Case cases[] = {
      {"IFCWALL", false, 8},          {"IFCWALLSTANDARDCASE", false, 8}, {"IFCDOOR", false, 10},
      {"IFCWINDOW", false, 10},       {"IFCSTAIRFLIGHT", false, 12},     {"IFCELEMENTASSEMBLY", false, 9},
      {"IFCFURNISHINGELEMENT", false, -1}, {"IFCBRIDGEPART", false, 10}, {"IFCALIGNMENT", false, 7},
      {"IFCWALL", true, -1},          {"IFCSLAB", true, 8},              {"IFCBUILDINGELEMENTPROXY", true, -1},
      {"IFCSTAIR", true, 8},          {"IFCDOOR", true, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(predefined_type_position(c.type, c.older), c.position) << c.type << " older=" << c.older;
}

TEST(ClassNames, SchemaSpellingAndReadableFallback) {
  // Inner capitals such as those of IfcSIUnit cannot be derived from an all-capitals name, so they
  // must be known per class. For an unknown name just the first letter, and the one after an Ifc
  // prefix, is a capital: IFCMADEUPTHING gives IfcMadeupthing. Mixed-case input keeps its
  // spelling, and empty stays empty.
  const std::pair<const char*, const char*> cases[] = {
      {"IFCWALLSTANDARDCASE", "IfcWallStandardCase"},
      {"IFCBUILDINGSTOREY", "IfcBuildingStorey"},
      {"IFCRELCONTAINEDINSPATIALSTRUCTURE", "IfcRelContainedInSpatialStructure"},
      {"IFCPROPERTYSINGLEVALUE", "IfcPropertySingleValue"},
      {"IFCQUANTITYAREA", "IfcQuantityArea"},
      {"IFCMATERIALLAYERSETUSAGE", "IfcMaterialLayerSetUsage"},
      {"IFCSIUNIT", "IfcSIUnit"},
      {"IFCPOSITIVELENGTHMEASURE", "IfcPositiveLengthMeasure"},
      {"IFCAIRTERMINALBOXTYPE", "IfcAirTerminalBoxType"},
      {"IFCDOORSTYLE", "IfcDoorStyle"},
      {"IFCBRIDGEPART", "IfcBridgePart"},
      {"IfcWall", "IfcWall"},
      {"IFCMADEUPTHING", "IfcMadeupthing"},
      {"CUSTOMTHING", "Customthing"},
      {"", ""},
  };
  for (const auto& [upper, camel] : cases) EXPECT_EQ(ifc_class_name(upper), camel) << upper;
}

TEST(Units, SymbolsOfEveryUnitKind) {
  // Units #2 and #3 share the factor in #10 and differ in name alone, so the name decides: foot
  // has a symbol, chain is passed through as written. The derived unit #7 joins its elements in
  // list order, with exponent 1 left out and -2 and -1 as superscripts. In #1 the milli prefix
  // goes before the cubed metre.
  const spf::SpfModel model = parse_schema(
      "IFC4",
      "#1=IFCSIUNIT(*,.VOLUMEUNIT.,.MILLI.,.CUBIC_METRE.);\n"
      "#2=IFCCONVERSIONBASEDUNIT(#9,.LENGTHUNIT.,'foot',#10);\n"
      "#3=IFCCONVERSIONBASEDUNIT(#9,.LENGTHUNIT.,'chain',#10);\n"
      "#4=IFCSIUNIT(*,.POWERUNIT.,$,.WATT.);\n"
      "#5=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
      "#6=IFCSIUNIT(*,.THERMODYNAMICTEMPERATUREUNIT.,$,.KELVIN.);\n"
      "#7=IFCDERIVEDUNIT((#11,#12,#13),.THERMALTRANSMITTANCEUNIT.,$);\n"
      "#8=IFCMONETARYUNIT('EUR');\n"
      "#9=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n"
      "#10=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#5);\n"
      "#11=IFCDERIVEDUNITELEMENT(#4,1);\n"
      "#12=IFCDERIVEDUNITELEMENT(#5,-2);\n"
      "#13=IFCDERIVEDUNITELEMENT(#6,-1);\n"
      "#14=IFCCARTESIANPOINT((0.,0.,0.));\n");
  const std::pair<uint64_t, const char*> cases[] = {
      {1, "mm³"}, {2, "ft"}, {3, "chain"}, {7, "W·m⁻²·K⁻¹"}, {8, "EUR"},
  };
  // A missing symbol shows up as a readable mismatch, and the loop goes on to the next unit.
  for (const auto& [id, symbol] : cases) EXPECT_EQ(unit_symbol(model, id).value_or("<none>"), symbol) << id;
  // A row that is not a unit (#14, a point) and an id that does not exist (#99) both give no
  // symbol.
  EXPECT_FALSE(unit_symbol(model, 14));
  EXPECT_FALSE(unit_symbol(model, 99));
}

TEST(Text, NeverInvalidUtf8) {
  // Each byte that cannot be decoded becomes its own U+FFFD (EF BF BD), so the three bytes of an
  // overlong or surrogate sequence give three. The literal "a\xFF" "b" is split because b is a hex
  // digit and would otherwise be read as part of the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                    // truncated sequence
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(utf8_text(in), out);

  // A lone surrogate escape in a name reaches the output as U+FFFD.
  const Opened o = open("IFC4", std::string(kBody) +
                                    "#20=IFCWALL('0000000000000000000020',$,'W\\X2\\D800\\X0\\',$,$,#102,#107,$,$);\n");
  const std::string text = info(o, 0);
  // The complete output is checked, not just the name, since one bad byte anywhere would make the
  // JSON invalid.
  EXPECT_TRUE(spf::is_valid_utf8(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  EXPECT_NE(text.find("\"name\":\"W\xEF\xBF\xBD\""), std::string::npos) << text;
}

TEST(ElementInfo, SelfListingComplexPropertyIsBounded) {
  // Property #41 lists itself next to the plain value #42, so following it without a limit would
  // never end. Each pass through #41 adds one more "C." to the name and yields one row for V.
  const Opened o = open("IFC4", std::string(kBody) +
                                    "#20=IFCWALL('0000000000000000000020',$,'W',$,$,#102,#107,$,$);\n"
                                    "#40=IFCPROPERTYSET('0000000000000000000040',$,'S',$,(#41));\n"
                                    "#41=IFCCOMPLEXPROPERTY('C',$,$,(#41,#42));\n"
                                    "#42=IFCPROPERTYSINGLEVALUE('V',$,IFCINTEGER(1),$);\n"
                                    "#51=IFCRELDEFINESBYPROPERTIES('0000000000000000000051',$,$,$,(#20),#40);\n");
  const std::string text = info(o, 0);
  // One row per nesting level followed, then the nesting ends.
  EXPECT_NE(text.find(R"({"name":"C.V","value":1,"type":"IfcInteger","unit":null})"), std::string::npos);
  // Eight levels of C are followed and a ninth is not. The quotes at both ends of the name matter:
  // without them a shorter chain would also match inside a longer one.
  EXPECT_NE(text.find(R"("name":"C.C.C.C.C.C.C.C.V")"), std::string::npos);
  EXPECT_EQ(text.find(R"("name":"C.C.C.C.C.C.C.C.C.V")"), std::string::npos);
}

TEST(ElementInfo, MalformedRelationshipsAreSkipped) {
  // The type relation points back at the wall, and the containment has its two sides swapped, so
  // neither type nor place is found. The list in #32 names the set twice, a missing row and the
  // wall; #33 names the set again. Materials loop twice over: #35 contains itself, and #36 leads
  // through layer #37 back to #36. Property #41 has no arguments, #42 only a name, and #43 has
  // numbers where its value lists belong, which gives empty arrays.
  const Opened o = open("IFC4", std::string(kBody) +
                                    "#20=IFCWALL('0000000000000000000020',$,'W',$,$,#102,#107,$,$);\n"
                                    "#30=IFCRELDEFINESBYTYPE($,$,$,$,(#20),#20);\n"
                                    "#31=IFCRELCONTAINEDINSPATIALSTRUCTURE($,$,$,$,#999,(#20));\n"
                                    "#32=IFCRELDEFINESBYPROPERTIES($,$,$,$,(#20),(#40,#40,#999,#20));\n"
                                    "#33=IFCRELDEFINESBYPROPERTIES($,$,$,$,(#20),#40);\n"
                                    "#34=IFCRELASSOCIATESMATERIAL($,$,$,$,(#20),#35);\n"
                                    "#35=IFCMATERIALLIST((#35,#36));\n"
                                    "#36=IFCMATERIALLAYERSET((#37),$,$);\n"
                                    "#37=IFCMATERIALLAYER(#36,1.,$);\n"
                                    "#40=IFCPROPERTYSET($,$,'S',$,(#41,#42,#43));\n"
                                    "#41=IFCPROPERTYSINGLEVALUE();\n"
                                    "#42=IFCPROPERTYBOUNDEDVALUE('B');\n"
                                    "#43=IFCPROPERTYTABLEVALUE('T',$,5,6);\n");
  // The wall is not its own type, the set related three times shows once,
  // the looping material list names nothing, and short rows are still rows.
  EXPECT_EQ(info(o, 0),
            R"({"instance_index":0,"express_id":20,"class":"IfcWall","global_id":"0000000000000000000020",)"
            R"("name":"W","description":null,"object_type":null,"tag":null,"predefined_type":null,)"
            R"("storey":null,"space":null,"type":null,"materials":[],"property_sets":[)"
            R"({"name":"S","source":"instance","kind":"properties","properties":[)"
            R"({"name":null,"value":null,"type":null,"unit":null},)"
            R"({"name":"B","value":{"lower":null,"upper":null},"type":null,"unit":null},)"
            R"({"name":"T","value":{"defining":[],"defined":[]},"type":null,"unit":null}]}]})");
}

}  // namespace
}  // namespace quarnix::interpret
