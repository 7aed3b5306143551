// Small files whose mapped items expand beyond any budget: a diamond of
// `depth` levels, each representation holding `fanOut` instances of the one
// below (fanOut^depth instances of one box), and a loop of `depth`
// representations, each holding `fanOut` instances of the next and the last
// the first again, next to a box (an expansion that never ends).

const head = `ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('ViewDefinition [DesignTransferView]'),'2;1');
FILE_NAME('mapped-family.ifc','2026-12-18T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('IFC4'));
ENDSEC;
DATA;
#1=IFCPROJECT('2QWx2yL0P8XOsYI5n3HjQ1',$,'Mapped family',$,$,$,$,(#10),#2);
#2=IFCUNITASSIGNMENT((#3,#4));
#3=IFCSIUNIT(*,.LENGTHUNIT.,.MILLI.,.METRE.);
#4=IFCSIUNIT(*,.PLANEANGLEUNIT.,$,.RADIAN.);
#5=IFCCARTESIANPOINT((0.,0.,0.));
#6=IFCDIRECTION((0.,0.,1.));
#7=IFCDIRECTION((1.,0.,0.));
#8=IFCAXIS2PLACEMENT3D(#5,#6,#7);
#10=IFCGEOMETRICREPRESENTATIONCONTEXT($,'Model',3,1.E-05,#8,$);
#11=IFCGEOMETRICREPRESENTATIONSUBCONTEXT('Body','Model',*,*,*,*,#10,$,.MODEL_VIEW.,$);
#12=IFCLOCALPLACEMENT($,#8);
#13=IFCSITE('1uVq4B9y10_u8JtFhlnN2K',$,'Site',$,$,#12,$,$,.ELEMENT.,$,$,$,$,$);
#14=IFCRELAGGREGATES('0Ak2l$TE5F3B6uN$aXgHwy',$,$,$,#1,(#13));
#15=IFCBUILDING('0g1Dw_Jfr4Ef9WGYqBq3Ho',$,'Building',$,$,#12,$,$,.ELEMENT.,$,$,$);
#16=IFCRELAGGREGATES('0Ak2l$TE5F3B6uN$aXgHwz',$,$,$,#13,(#15));
#17=IFCRELAGGREGATES('0Ak2l$TE5F3B6uN$aXgHw_',$,$,$,#15,(#21));
#20=IFCLOCALPLACEMENT(#12,#8);
#21=IFCBUILDINGSTOREY('0g1Dw_Jfr4Ef9WGYqBq3Hn',$,'Ground floor',$,$,#20,$,$,.ELEMENT.,0.);
#31=IFCAXIS2PLACEMENT2D(#5,$);
#32=IFCRECTANGLEPROFILEDEF(.AREA.,$,#31,400.,200.);
#33=IFCEXTRUDEDAREASOLID(#32,$,#6,270.);
#35=IFCPRODUCTDEFINITIONSHAPE($,$,(#34));
#36=IFCLOCALPLACEMENT(#20,#8);
#40=IFCBUILDINGELEMENTPROXY('3vB2YO$MX4xv5uCqZZG05x',$,'Expanding proxy',$,$,#36,#35,$,$);
#41=IFCCOLOURRGB($,0.8,0.2,0.2);
#42=IFCSURFACESTYLERENDERING(#41,0.,$,$,$,$,$,$,.FLAT.);
#43=IFCSURFACESTYLE($,.BOTH.,(#42));
#44=IFCSTYLEDITEM(#33,(#43),$);
#50=IFCRELCONTAINEDINSPATIALSTRUCTURE('1TX9hNdXj9nR3Ts0BxWv5s',$,$,$,(#40),#21);
#60=IFCAXIS2PLACEMENT3D(#5,$,$);
#63=IFCCARTESIANTRANSFORMATIONOPERATOR3D($,$,#5,1.,$);
`;

const list = (ids) => `(${ids.map((id) => `#${id}`).join(',')})`;

/** The file text; `kind` is 'diamond' or 'loop'. */
export function mappedFamily(kind, fanOut, depth) {
  const lines = [];
  // Level i: representation 1000+3i, its map 1001+3i, the mapped item of that map 1002+3i.
  const rep = (i) => 1000 + 3 * i;
  const map = (i) => 1001 + 3 * i;
  const item = (i) => 1002 + 3 * i;
  for (let i = 0; i < depth; i++) {
    let items;
    if (kind === 'diamond') items = i === 0 ? [33] : Array(fanOut).fill(item(i - 1));
    else items = [...Array(fanOut).fill(item((i + 1) % depth)), 33];
    lines.push(`#${rep(i)}=IFCSHAPEREPRESENTATION(#11,'Body','MappedRepresentation',${list(items)});`);
    lines.push(`#${map(i)}=IFCREPRESENTATIONMAP(#60,#${rep(i)});`);
    lines.push(`#${item(i)}=IFCMAPPEDITEM(#${map(i)},#63);`);
  }
  lines.push(`#34=IFCSHAPEREPRESENTATION(#11,'Body','MappedRepresentation',(#${item(depth - 1)}));`);
  return `${head}${lines.join('\n')}\nENDSEC;\nEND-ISO-10303-21;\n`;
}
