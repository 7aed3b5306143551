// A small building for the element information and spatial tree tests: a
// wall in a room with typed properties, quantities, materials and a type; a
// stair whose flight carries the geometry; a door whose type carries the
// material; a chair contained nowhere.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "spf/parser.h"

namespace quarnix::interpret::testing {

// Wraps the given rows in a minimal STEP file and parses it. The schema name matters beyond the
// header, since tests rely on it to choose where attributes sit: "IFC2X3" gives the older
// positions, "IFC4" the newer. The rows must be complete, each ending in a semicolon, and their
// ids must be distinct across all pieces a caller joins together.
inline spf::SpfModel parse_schema(std::string_view schema, std::string_view data) {
  std::string text =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('t.ifc','',(''),(''),'','','');\nFILE_SCHEMA(('";
  text += schema;
  text += "'));\nENDSEC;\nDATA;\n";
  text += data;
  text += "\nENDSEC;\nEND-ISO-10303-21;\n";
  // The parser takes raw bytes, so the text is viewed as such without copying it.
  auto model = spf::parse(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  // Reports the parser's message when a test's rows are malformed. The non-fatal form is needed
  // here because GoogleTest's ASSERT macros work only in functions returning void.
  EXPECT_TRUE(model.ok()) << model.error();
  return std::move(model.value());
}

// A 0.2 x 3.0 box drawn as "Body" at the origin; products use #102 and #107.
inline constexpr const char* kBody =
    "#100=IFCCARTESIANPOINT((0.,0.,0.));\n"
    "#101=IFCAXIS2PLACEMENT3D(#100,$,$);\n"
    "#102=IFCLOCALPLACEMENT($,#101);\n"
    "#103=IFCRECTANGLEPROFILEDEF(.AREA.,$,$,0.2,3.0);\n"
    "#104=IFCDIRECTION((0.,0.,1.));\n"
    "#105=IFCEXTRUDEDAREASOLID(#103,#101,#104,3.0);\n"
    "#106=IFCSHAPEREPRESENTATION($,'Body','SweptSolid',(#105));\n"
    "#107=IFCPRODUCTDEFINITIONSHAPE($,$,(#106));\n";

// Needs kBody in the same file, because its products refer to #102 and #107; the ids here stay
// below 100 so the two never collide. Project, site, building, storey and room are chained by #15
// to #18. The wall sits in the room, while door, stair and flight are listed in the storey, door
// first, so listing order differs from id order. Tests compare exact output, so changing a row, or
// adding a product with a shape, alters expected texts and instance indices. Global ids end in the
// row's own id, which makes a mismatch easy to trace.
inline constexpr const char* kBuilding =
    "#1=IFCPROJECT('0000000000000000000001',$,'Project',$,$,$,$,$,#2);\n"
    "#2=IFCUNITASSIGNMENT((#3,#4,#5,#6));\n"
    "#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);\n"
    "#4=IFCSIUNIT(*,.AREAUNIT.,$,.SQUARE_METRE.);\n"
    "#5=IFCCONVERSIONBASEDUNIT(#7,.PLANEANGLEUNIT.,'DEGREE',#8);\n"
    "#6=IFCSIUNIT(*,.MASSUNIT.,.KILO.,.GRAM.);\n"
    "#7=IFCDIMENSIONALEXPONENTS(0,0,0,0,0,0,0);\n"
    "#8=IFCMEASUREWITHUNIT(IFCPLANEANGLEMEASURE(0.0174532925199433),#9);\n"
    "#9=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);\n"
    "#10=IFCSIUNIT(*,.LENGTHUNIT.,$,.METRE.);\n"
    "#11=IFCSITE('0000000000000000000011',$,'Site',$,$,$,$,$,.ELEMENT.,$,$,$,$,$);\n"
    "#12=IFCBUILDING('0000000000000000000012',$,'Building',$,$,$,$,$,.ELEMENT.,$,$,$);\n"
    "#13=IFCBUILDINGSTOREY('0000000000000000000013',$,'Level 1',$,$,$,$,$,.ELEMENT.,0.);\n"
    "#14=IFCSPACE('0000000000000000000014',$,'Room 1',$,$,$,$,$,.ELEMENT.,.INTERNAL.,$);\n"
    "#15=IFCRELAGGREGATES('0000000000000000000015',$,$,$,#1,(#11));\n"
    "#16=IFCRELAGGREGATES('0000000000000000000016',$,$,$,#11,(#12));\n"
    "#17=IFCRELAGGREGATES('0000000000000000000017',$,$,$,#12,(#13));\n"
    "#18=IFCRELAGGREGATES('0000000000000000000018',$,$,$,#13,(#14));\n"
    "#20=IFCWALL('0000000000000000000020',$,'Wall A','Interior','Partition',#102,#107,'T-1',.PARTITIONING.);\n"
    "#21=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000021',$,$,$,(#20),#14);\n"
    "#22=IFCSTAIR('0000000000000000000022',$,'Stair',$,$,#102,$,$,.STRAIGHT_RUN_STAIR.);\n"
    "#23=IFCSTAIRFLIGHT('0000000000000000000023',$,'Flight 1',$,$,#102,#107,$,12,11,0.18,0.28,.STRAIGHT.);\n"
    "#24=IFCRELAGGREGATES('0000000000000000000024',$,$,$,#22,(#23));\n"
    "#25=IFCRELCONTAINEDINSPATIALSTRUCTURE('0000000000000000000025',$,$,$,(#27,#22,#23),#13);\n"
    "#26=IFCFURNITURE('0000000000000000000026',$,'Chair',$,$,#102,#107,$,$);\n"
    "#27=IFCDOOR('0000000000000000000027',$,'Door',$,$,#102,#107,$,2.1,0.9,.DOOR.,.SINGLE_SWING_LEFT.,$);\n"
    "#30=IFCWALLTYPE('0000000000000000000030',$,'Partition 100',$,$,(#31),$,$,$,.PARTITIONING.);\n"
    "#31=IFCPROPERTYSET('0000000000000000000031',$,'Pset_WallCommon',$,(#32));\n"
    "#32=IFCPROPERTYSINGLEVALUE('FireRating',$,IFCLABEL('EI 60'),$);\n"
    "#33=IFCRELDEFINESBYTYPE('0000000000000000000033',$,$,$,(#20),#30);\n"
    "#40=IFCPROPERTYSET('0000000000000000000040',$,'Pset_Test',$,(#41,#42,#43,#44,#45,#46,#47,#48,#49));\n"
    "#41=IFCPROPERTYSINGLEVALUE('IsExternal',$,IFCBOOLEAN(.F.),$);\n"
    "#42=IFCPROPERTYSINGLEVALUE('Width',$,IFCLENGTHMEASURE(100.),$);\n"
    "#43=IFCPROPERTYSINGLEVALUE('Height',$,IFCPOSITIVELENGTHMEASURE(2.5),#10);\n"
    "#44=IFCPROPERTYENUMERATEDVALUE('Status',$,(IFCLABEL('NEW'),IFCLABEL('EXISTING')),$);\n"
    "#45=IFCPROPERTYLISTVALUE('Offsets',$,(IFCLENGTHMEASURE(1.),IFCLENGTHMEASURE(2.5)),$);\n"
    "#46=IFCPROPERTYBOUNDEDVALUE('Slope',$,IFCPLANEANGLEMEASURE(30.),IFCPLANEANGLEMEASURE(5.),$,$);\n"
    "#47=IFCPROPERTYSINGLEVALUE('Checked',$,IFCLOGICAL(.U.),$);\n"
    "#48=IFCCOMPLEXPROPERTY('Frame',$,'usage',(#50));\n"
    "#49=IFCPROPERTYTABLEVALUE('Curve',$,(IFCREAL(1.),IFCREAL(2.)),(IFCMASSMEASURE(3.),IFCMASSMEASURE(4.)),$,$,$,$);\n"
    "#50=IFCPROPERTYSINGLEVALUE('Depth',$,IFCLENGTHMEASURE(50.),$);\n"
    "#51=IFCRELDEFINESBYPROPERTIES('0000000000000000000051',$,$,$,(#20),#40);\n"
    "#52=IFCELEMENTQUANTITY('0000000000000000000052',$,'BaseQuantities',$,$,(#53,#54,#55));\n"
    "#53=IFCQUANTITYLENGTH('Length',$,$,4500.,$);\n"
    "#54=IFCQUANTITYAREA('NetSideArea',$,$,12.3,$);\n"
    "#55=IFCQUANTITYCOUNT('Count',$,$,3,$);\n"
    "#56=IFCRELDEFINESBYPROPERTIES('0000000000000000000056',$,$,$,(#20),#52);\n"
    "#60=IFCMATERIAL('Gypsum',$,$);\n"
    "#61=IFCMATERIAL('Stud',$,$);\n"
    "#62=IFCMATERIALLAYER(#60,12.5,$,$,$,$,$);\n"
    "#63=IFCMATERIALLAYER(#61,75.,$,$,$,$,$);\n"
    "#64=IFCMATERIALLAYER(#60,12.5,$,$,$,$,$);\n"
    "#65=IFCMATERIALLAYERSET((#62,#63,#64),'Partition',$);\n"
    "#66=IFCMATERIALLAYERSETUSAGE(#65,.AXIS2.,.POSITIVE.,0.,$);\n"
    "#67=IFCRELASSOCIATESMATERIAL('0000000000000000000067',$,$,$,(#20),#66);\n"
    "#70=IFCDOORTYPE('0000000000000000000070',$,'Door type',$,$,$,$,$,$,.DOOR.,.SINGLE_SWING_LEFT.,$,$);\n"
    "#71=IFCRELDEFINESBYTYPE('0000000000000000000071',$,$,$,(#27),#70);\n"
    "#72=IFCMATERIALCONSTITUENTSET('Door',$,(#73));\n"
    "#73=IFCMATERIALCONSTITUENT('Leaf',$,#74,$,$);\n"
    "#74=IFCMATERIAL('Oak',$,$);\n"
    "#75=IFCRELASSOCIATESMATERIAL('0000000000000000000075',$,$,$,(#70),#72);\n";

}  // namespace quarnix::interpret::testing
