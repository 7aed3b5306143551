// Model-wide facts read before any geometry: the length unit, the
// georeferencing record, storeys, containment, openings and candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "interpret/georef.h"
#include "interpret/spatial.h"
#include "interpret/units.h"
#include "model_text.h"

namespace quarnix::interpret {
namespace {

using testing::parse_data;

// A project whose unit assignment lists the given units (a reference list).
std::string project_with_units(const std::string& units_list, const std::string& units) {
  // The project takes #1 and the assignment #2, so `units` must use other ids. `units_list` lands
  // between the parentheses as written: "#8,#9" makes two references in that order, which the
  // cases about unit order rely on.
  return "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,#2);\n"
         "#2=IFCUNITASSIGNMENT((" + units_list + "));\n" + units;
}

// The scale is the number of millimetres in one model unit, so a metre gives 1000.0. 1.0 is the
// default as well as the value for millimetres: a project that is missing, has no usable unit
// assignment or points at an absent unit reads the same as a millimetre model.
TEST(LengthScale, ReadsTheProjectLengthUnit) {
  struct Case {
    const char* name;
    std::string data;
    double scale;
  };
  // #9 ends in a newline so that other records can be joined before or after it.
  const std::string metre = "#9=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n";
  // The foot's measure refers to #9, so this text only works joined with `metre`: 0.3048 of a unit
  // worth 1000 mm gives 304.8.
  const std::string foot =
      "#10=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.3048),#9);\n"
      "#11=IFCCONVERSIONBASEDUNIT(#12,.LENGTHUNIT.,'FOOT',#10);\n"
      "#12=IFCDIMENSIONALEXPONENTS(1,0,0,0,0,0,0);\n";
  // Conversion units multiply along their references. The inch is 0.0833... of a foot of 304.8 mm,
  // and its expected value is written as the same product so that it rounds the same way. In the
  // loop, #11 is 2 of #21 and #21 is 3 of #11; coming back to #11 ends the walk with a factor of
  // 1, so 2 * 3 gives 6. A factor of -2 counts as no answer, and the search goes on to the metre
  // listed after it.
  const Case cases[] = {
      {"metre", project_with_units("#9", metre), 1000.0},
      {"millimetre", project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);"), 1.0},
      {"centimetre", project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,.CENTI.,.METRE.);"), 10.0},
      {"kilometre", project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,.KILO.,.METRE.);"), 1e6},
      {"exa", project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,.EXA.,.METRE.);"), 1e21},
      {"nano keeps its double-arithmetic value",
       project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,.NANO.,.METRE.);"),
       1.0000000000000002e-6},
      {"unknown prefix is a metre",
       project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,.BOGUS.,.METRE.);"), 1000.0},
      {"angle unit first, length unit second",
       project_with_units("#8,#9", "#8=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n" + metre),
       1000.0},
      {"a length unit that is not METRE says nothing",
       project_with_units("#9", "#9=IFCSIUNIT(*,.LENGTHUNIT.,$,.FOOT.);"), 1.0},
      {"millimetre then metre: the millimetre leaves the default, the metre wins",
       project_with_units("#8,#9", "#8=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n" + metre),
       1000.0},
      {"conversion-based foot", project_with_units("#11", metre + foot), 304.8},
      {"inch defined on the foot",
       project_with_units("#13", metre + foot +
                                     "#14=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(0.08333333333333333),#11);\n"
                                     "#13=IFCCONVERSIONBASEDUNIT(#12,.LENGTHUNIT.,'INCH',#14);"),
       0.08333333333333333 * (0.3048 * 1000.0)},
      {"measure without unit component",
       project_with_units("#11", "#10=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(25.4),$);\n"
                                 "#11=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'INCH',#10);"),
       25.4},
      {"two conversion units naming each other end after one round",
       project_with_units("#11", "#10=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(2.),#21);\n"
                                 "#11=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'A',#10);\n"
                                 "#20=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(3.),#11);\n"
                                 "#21=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'B',#20);"),
       6.0},
      {"zero and negative factors are ignored",
       project_with_units("#11,#9", "#10=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(-2.),$);\n"
                                    "#11=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'NEG',#10);\n" + metre),
       1000.0},
      {"integer measure", project_with_units("#11", "#10=IFCMEASUREWITHUNIT(IFCLENGTHMEASURE(5),$);\n"
                                                  "#11=IFCCONVERSIONBASEDUNIT(*,.LENGTHUNIT.,'X',#10);"),
       5.0},
      {"no project", metre, 1.0},
      {"no units in context", "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,$);", 1.0},
      {"units in context not a unit assignment",
       "#1=IFCPROJECT('0000000000000000000001',$,'P',$,$,$,$,$,#9);\n" + metre, 1.0},
      {"dangling unit reference", project_with_units("#99", ""), 1.0},
  };
  for (const Case& c : cases) {
    const spf::SpfModel model = parse_data(c.data);
    // EXPECT_EQ compares doubles exactly, so the order of the multiplications matters down to the
    // last bit: the nano case expects 1.0000000000000002e-6 and would fail on 1e-6.
    EXPECT_EQ(length_scale(model), c.scale) << c.name;
  }
}

// The second conversion, #8, differs from #7 in every number and in its CRS, so a reader that took
// the last record, or mixed the two, fails on the field concerned.
TEST(Georeferencing, ReadsTheFirstMapConversionAsAuthored) {
  const spf::SpfModel model = parse_data(
      "#1=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#2,$);\n"
      "#5=IFCPROJECTEDCRS('EPSG:6677','JGD2011 / Japan Plane Rectangular CS IX',$,'T.P.',$,$,$);\n"
      "#6=IFCPROJECTEDCRS('EPSG:9999',$,$,$,$,$,$);\n"
      "#7=IFCMAPCONVERSION(#1,#5,729013348.8297004,-12.5,IFCLENGTHMEASURE(3),0.8,0.6,IFCREAL(0.5));\n"
      "#8=IFCMAPCONVERSION(#1,#6,1.,2.,3.,1.,0.,1.);");
  const Georef g = read_georef(model);
  EXPECT_TRUE(g.has_map_conversion);
  // The comparison is exact because eastings this large need a full double: near 729 million,
  // neighbouring float values lie 64 apart.
  EXPECT_EQ(g.eastings, 729013348.8297004);
  EXPECT_EQ(g.northings, -12.5);
  // The height is written as a typed integer, IFCLENGTHMEASURE(3), and the scale below as
  // IFCREAL(0.5); both must read like plain numbers.
  EXPECT_EQ(g.orthogonal_height, 3.0);
  EXPECT_EQ(g.x_axis_abscissa, 0.8);
  EXPECT_EQ(g.x_axis_ordinate, 0.6);
  EXPECT_EQ(g.scale, 0.5);
  EXPECT_EQ(g.crs_name, "EPSG:6677");
  EXPECT_EQ(g.crs_description, "JGD2011 / Japan Plane Rectangular CS IX");
  // The vertical datum is the fourth attribute of the CRS. The third is null here, so reading one
  // place too early would find nothing.
  EXPECT_EQ(g.crs_vertical, "T.P.");
}

// A conversion record is what turns georeferencing on. Once there is one, each field falls back by
// itself, so one unreadable value does not spoil its neighbours.
TEST(Georeferencing, FallsBackPerField) {
  // Only SourceCRS and TargetCRS, the target missing: the defaults, and the
  // names of the first projected CRS in the file.
  const spf::SpfModel partial = parse_data(
      "#5=IFCPROJECTEDCRS('EPSG:3857',$,$,$,$,$,$);\n"
      "#7=IFCMAPCONVERSION(#1,$);");
  // #7 stops after its second attribute, so all the numbers lie past the end of the record. The
  // defaults describe a conversion that changes nothing: no offset, the x axis along (1, 0) and a
  // scale of 1. Its source, #1, has no record in this model either, and that does not stop the
  // reading.
  const Georef g = read_georef(partial);
  EXPECT_TRUE(g.has_map_conversion);
  EXPECT_EQ(g.eastings, 0.0);
  EXPECT_EQ(g.northings, 0.0);
  EXPECT_EQ(g.orthogonal_height, 0.0);
  EXPECT_EQ(g.x_axis_abscissa, 1.0);
  EXPECT_EQ(g.x_axis_ordinate, 0.0);
  EXPECT_EQ(g.scale, 1.0);
  EXPECT_EQ(g.crs_name, "EPSG:3857");
  // Null text stays unset, which keeps "not given" apart from an empty string.
  EXPECT_FALSE(g.crs_description);
  EXPECT_FALSE(g.crs_vertical);

  // A projected CRS alone is not georeferencing.
  const Georef none = read_georef(parse_data("#5=IFCPROJECTEDCRS('EPSG:3857',$,$,$,$,$,$);"));
  EXPECT_FALSE(none.has_map_conversion);
  // The CRS name is left out as well, although #5 has one: names are reported only together with a
  // conversion.
  EXPECT_FALSE(none.crs_name);

  // A target of another type falls back to the first projected CRS; a
  // String-less CRS reports nothing; numbers that are not numbers default.
  const Georef other = read_georef(parse_data(
      "#4=IFCGEOGRAPHICCRS('WGS84',$,$,$);\n"
      "#5=IFCPROJECTEDCRS($,$,$,$,$,$,$);\n"
      "#7=IFCMAPCONVERSION(#1,#4,'east',$,(1.,2.),(7.),.T.,*);"));
  // #4 is not a projected CRS, so its 'WGS84' must not show up as the name. The fallback is #5,
  // whose name is null, and so nothing is reported.
  EXPECT_FALSE(other.crs_name);
  EXPECT_EQ(other.eastings, 0.0);
  EXPECT_EQ(other.orthogonal_height, 0.0);
  // A list of one number reads as that number, here (7.), while the list of two given for the
  // height falls back to 0.0. The ordinate .T. and the scale * are not numbers and take their own
  // defaults, 0.0 and 1.0.
  EXPECT_EQ(other.x_axis_abscissa, 7.0);
  EXPECT_EQ(other.x_axis_ordinate, 0.0);
  EXPECT_EQ(other.scale, 1.0);
}

// Storeys aggregated into a building, plus a wall and its containment.
TEST(StoreyList, OrdersStoreysByElevation) {
  // `ids` is the expected order from the lowest storey up. The position in it decides the level,
  // with the first storey being level 1.
  struct Case {
    const char* name;
    std::string data;
    std::vector<uint64_t> ids;
  };
  // Ties keep the order in which the relationships list the storeys, not id order. In the mixed
  // case the list is #13, #12, #11, #10 with elevations 1, none, none and -1: #10 comes first, #12
  // stays ahead of #11 at 0.0, and #13 is last. A plain `<` sees -0.0 and +0.0 as equal and would
  // leave #10 before #11, so that case needs an ordering that tells the signs apart. #12 is
  // missing from the skipping case because #21 has no list of parts and #22 gives a bare reference
  // in place of one.
  const Case cases[] = {
      {"elevations 3000, 0, -2500 become levels 3, 2, 1",
       "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'Up',$,$,$,$,$,.ELEMENT.,3000.);\n"
       "#11=IFCBUILDINGSTOREY('0000000000000000000011',$,'Ground',$,$,$,$,$,.ELEMENT.,0.);\n"
       "#12=IFCBUILDINGSTOREY('0000000000000000000012',$,'Basement',$,$,$,$,$,.ELEMENT.,-2500.);\n"
       "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#1,(#10,#11,#12));",
       {12, 11, 10}},
      {"equal elevations keep the order of the relationships",
       "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'A',$,$,$,$,$,.ELEMENT.,0.);\n"
       "#11=IFCBUILDINGSTOREY('0000000000000000000011',$,'B',$,$,$,$,$,.ELEMENT.,0.);\n"
       "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#1,(#11));\n"
       "#21=IFCRELAGGREGATES('0000000000000000000021',$,$,$,#2,(#10));",
       {11, 10}},
      {"no elevation sorts as 0.0; typed and integer elevations read",
       "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'A',$,$,$,$,$,.ELEMENT.,IFCLENGTHMEASURE(-1));\n"
       "#11=IFCBUILDINGSTOREY('0000000000000000000011',$,'B',$,$,$,$,$,.ELEMENT.,$);\n"
       "#12=IFCBUILDINGSTOREY('0000000000000000000012',$,'C',$,$);\n"
       "#13=IFCBUILDINGSTOREY('0000000000000000000013',$,'D',$,$,$,$,$,.ELEMENT.,1);\n"
       "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#1,(#13,#12,#11,#10));",
       {10, 12, 11, 13}},
      {"-0.0 before +0.0",
       "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'A',$,$,$,$,$,.ELEMENT.,0.);\n"
       "#11=IFCBUILDINGSTOREY('0000000000000000000011',$,'B',$,$,$,$,$,.ELEMENT.,-0.);\n"
       "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#1,(#10,#11));",
       {11, 10}},
      {"a storey listed twice in a row appears once; non-storeys, dangling refs and short "
       "relationships are skipped",
       "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'A',$,$,$,$,$,.ELEMENT.,0.);\n"
       "#11=IFCSPACE('0000000000000000000011',$,'S',$,$,$,$,$,.ELEMENT.,$,0.);\n"
       "#12=IFCBUILDINGSTOREY('0000000000000000000012',$,'Lost',$,$,$,$,$,.ELEMENT.,9.);\n"
       "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#1,(#10,#10,#11,#99,$));\n"
       "#21=IFCRELAGGREGATES('0000000000000000000021',$,$,$,(#12));\n"
       "#22=IFCRELAGGREGATES('0000000000000000000022',$,$,$,#1,#12);",
       {10}},
      {"no aggregation: no storeys",
       "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'A',$,$,$,$,$,.ELEMENT.,0.);", {}},
  };
  for (const Case& c : cases) {
    const spf::SpfModel model = parse_data(c.data);
    std::vector<uint64_t> ids;
    for (const Storey& s : storey_list(model)) ids.push_back(s.id);
    // Only the ids are compared, so a failure shows the whole order at once together with the name
    // of the case.
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

// The names run parallel to the storeys, so level n has its name at n - 1. A storey without a name
// keeps an empty entry; dropping it would move "Roof" down to level 1.
TEST(StoreyNames, NameOrNothingPerLevel) {
  const spf::SpfModel model = parse_data(
      "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'Roof',$,$,$,$,$,.ELEMENT.,9000.);\n"
      "#11=IFCBUILDINGSTOREY('0000000000000000000011',$,$,$,$,$,$,$,.ELEMENT.,0.);\n"
      "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#1,(#10,#11));");
  const auto storeys = storey_list(model);
  const auto names = storey_names(model, storeys);
  // The size is asserted because the next two checks index into the vector.
  ASSERT_EQ(names.size(), 2u);
  // Entry 0 is #11 at elevation 0, although the relationship lists the roof first: names follow
  // the sorted storeys.
  EXPECT_FALSE(names[0]);
  EXPECT_EQ(names[1], "Roof");
}

// #20 lists only #10 and #11, which makes them levels 1 and 2; #12 is a storey that nothing
// aggregates. The elements #40 to #46 have no records of their own, since containment is read from
// the references alone. The order of #30 and #31 matters: #41 is in both, and the earlier record
// puts it in L2.
const char* kContainmentModel =
    "#10=IFCBUILDINGSTOREY('0000000000000000000010',$,'L1',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#11=IFCBUILDINGSTOREY('0000000000000000000011',$,'L2',$,$,$,$,$,.ELEMENT.,3000.);\n"
    "#12=IFCBUILDINGSTOREY('0000000000000000000012',$,'Unlisted',$,$,$,$,$,.ELEMENT.,6000.);\n"
    "#13=IFCBUILDING('0000000000000000000013',$,'B',$,$,$,$,$,.ELEMENT.,$,$,$);\n"
    "#20=IFCRELAGGREGATES('0000000000000000000020',$,$,$,#13,(#10,#11));\n"
    "#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000030',$,$,$,(#40,#41),#11);\n"
    "#31=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000031',$,$,$,(#41,#42),#10);\n"
    "#32=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000032',$,$,$,(#43),#12);\n"
    "#33=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000033',$,$,$,(#44),#13);\n"
    "#34=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000034',$,$,$,#45,#11);\n"
    "#35=IFCRELAGGREGATES('0000000000000000000035',$,$,$,#42,(#46));\n";

// A level is the place of the containing storey in the sorted list, counted from 1. Products that
// cannot be traced to a listed storey fall back to level 1, so every product ends up with a level.
TEST(StoreyLevels, FirstContainmentInAListedStoreyDecides) {
  const spf::SpfModel model = parse_data(kContainmentModel);
  const auto storeys = storey_list(model);
  const ContainmentMap containment = containment_map(model);
  const StoreyLevels levels(storeys, containment);
  struct Case {
    uint64_t product;
    int64_t level;
  };
  // Level 1 is both L1 and the fallback, so the rows expecting 2 are the ones that show
  // containment being followed. For #45 the relationship does name L2, so a reader that accepted a
  // bare reference as an element list would answer 2 here.
  const Case cases[] = {
      {40, 2},  // contained in L2
      {41, 2},  // listed by L2 first, then by L1
      {42, 1},  // contained in L1
      {43, 1},  // contained in a storey no aggregation lists
      {44, 1},  // contained in the building
      {45, 1},  // the relationship's element list is not a list
      {46, 1},  // only aggregated into a contained element
      {99, 1},  // mentioned nowhere
  };
  for (const Case& c : cases) EXPECT_EQ(levels.level_of(c.product), c.level) << "#" << c.product;
}

// The containing storey #11 has no record and no aggregation, so the storey list is empty. The
// answer must still be 1, not 0 or an index into an empty list.
TEST(StoreyLevels, NoStoreysMeansLevelOne) {
  const spf::SpfModel model = parse_data(
      "#30=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000030',$,$,$,(#40),#11);");
  const std::vector<Storey> storeys = storey_list(model);
  const ContainmentMap containment = containment_map(model);
  EXPECT_EQ(StoreyLevels(storeys, containment).level_of(40), 1);
}

// The map goes from a host element to the openings that void it. #54 names no host and #55 no
// opening; neither may leave an entry behind, which is why only #40 and #41 are expected.
TEST(OpeningMap, KeepsRelationshipOrderAndRepeats) {
  const spf::SpfModel model = parse_data(
      "#50=IFCRELVOIDSELEMENT('0000000000000000000050',$,$,$,#40,#62);\n"
      "#51=IFCRELVOIDSELEMENT('0000000000000000000051',$,$,$,#41,#60);\n"
      "#52=IFCRELVOIDSELEMENT('0000000000000000000052',$,$,$,#40,#61);\n"
      "#53=IFCRELVOIDSELEMENT('0000000000000000000053',$,$,$,#40,#62);\n"
      "#54=IFCRELVOIDSELEMENT('0000000000000000000054',$,$,$,$,#63);\n"
      "#55=IFCRELVOIDSELEMENT('0000000000000000000055',$,$,$,#42);");
  const geometry::OpeningMap map = opening_map(model);
  ASSERT_EQ(map.size(), 2u);
  // The order is that of the relationship records, so 62 stays ahead of 61. #53 repeats the pair
  // of #50, and the repeat is kept.
  EXPECT_EQ(map.at(40), (std::vector<uint64_t>{62, 61, 62}));
  EXPECT_EQ(map.at(41), (std::vector<uint64_t>{60}));
}

// The roof #40 has a null shape, while the stair #43 has one, and that decides whether openings
// move on to the parts. #90 has no record in this model: the reference alone is enough to count as
// a body here.
TEST(OpeningMap, AWholeWithoutABodyPassesItsOpeningsToItsParts) {
  const spf::SpfModel model = parse_data(
      "#40=IFCROOF('0000000000000000000040',$,$,$,$,$,$,$,$);\n"
      "#41=IFCSLAB('0000000000000000000041',$,$,$,$,$,#90,$,$);\n"
      "#42=IFCSLAB('0000000000000000000042',$,$,$,$,$,#90,$,$);\n"
      "#43=IFCSTAIR('0000000000000000000043',$,$,$,$,$,#90,$,$);\n"
      "#44=IFCSTAIRFLIGHT('0000000000000000000044',$,$,$,$,$,#90,$,$);\n"
      "#50=IFCRELVOIDSELEMENT('0000000000000000000050',$,$,$,#40,#60);\n"
      "#51=IFCRELVOIDSELEMENT('0000000000000000000051',$,$,$,#43,#61);\n"
      "#52=IFCRELVOIDSELEMENT('0000000000000000000052',$,$,$,#41,#62);\n"
      "#70=IFCRELAGGREGATES('0000000000000000000070',$,$,$,#40,(#41,#42));\n"
      "#71=IFCRELAGGREGATES('0000000000000000000071',$,$,$,#43,(#44));");
  const geometry::OpeningMap map = opening_map(model);
  // A part's own openings come before those passed down, whatever the record order: #52 gives 62
  // to the slab after #50 gave 60 to the roof, yet 62 is first.
  EXPECT_EQ(map.at(41), (std::vector<uint64_t>{62, 60})) << "the roof's skylight reaches its slabs";
  EXPECT_EQ(map.at(42), (std::vector<uint64_t>{60}));
  EXPECT_FALSE(map.contains(44)) << "a whole with a body of its own keeps its openings";
}

// A candidate needs a string as its first attribute and a type that neither only structures the
// model nor cuts voids. Having a shape is not part of the question: none of these records has one.
TEST(ProductCandidates, StringGlobalIdAndNoStructuringOrVoidingType) {
  // The string need not be a valid compressed GlobalId, as #8 shows. #9 starts with a list and #10
  // has no attributes at all, so both fail. #11 passes with a lower-case type name and nothing
  // after its GlobalId, so neither letter case nor a short record rules a product out.
  const spf::SpfModel model = parse_data(
      "#1=IFCWALL('0000000000000000000001',$,$,$,$,$,$,$,$);\n"
      "#2=IFCWALL($,$,$,$,$,$,$,$,$);\n"
      "#3=IFCSPACE('0000000000000000000003',$,$,$,$,$,$,$,$,$,$);\n"
      "#4=IFCOPENINGELEMENT('0000000000000000000004',$,$,$,$,$,$,$,$);\n"
      "#5=IFCOPENINGSTANDARDCASE('0000000000000000000005',$,$,$,$,$,$,$,$);\n"
      "#6=IFCBUILDINGSTOREY('0000000000000000000006',$,$,$,$,$,$,$,$,$);\n"
      "#7=IFCVOIDINGFEATURE('0000000000000000000007',$,$,$,$,$,$,$,$);\n"
      "#8=IFCFURNISHINGELEMENT('not a compressed id',$,$,$,$,$,$,$);\n"
      "#9=IFCCARTESIANPOINT((0.,0.,0.));\n"
      "#10=IFCDUMMY();\n"
      "#11=ifcbuildingelementproxy('0000000000000000000011');\n"
      "#12=IFCSITE('0000000000000000000012',$,$,$,$,$,$,$,$,$,$,$,$,$);\n"
      "#13=IFCSPATIALZONE('0000000000000000000013',$,$,$,$,$,$,$,$);\n"
      "#14=IFCBUILDING('0000000000000000000014',$,$,$,$,$,$,$,$,$,$,$);\n"
      "#15=IFCPROJECT('0000000000000000000015',$,$,$,$,$,$,$,$);\n");
  struct Case {
    uint64_t id;
    bool candidate;
  };
  // Sites, spaces and zones have bodies of their own; the project, building
  // and storeys only structure the model.
  const Case cases[] = {{1, true},   {2, false}, {3, true},  {4, false},  {5, false},
                        {6, false},  {7, false}, {8, true},  {9, false},  {10, false},
                        {11, true},  {12, true}, {13, true}, {14, false}, {15, false}};
  // The loop dereferences what `entity` finds, so each id in the table must have a record in the
  // model above.
  for (const Case& c : cases)
    EXPECT_EQ(is_product_candidate(model, *model.entity(c.id)), c.candidate) << "#" << c.id;
}

}  // namespace
}  // namespace quarnix::interpret
