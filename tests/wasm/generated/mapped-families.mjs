// Small files whose mapped items expand beyond any budget: a diamond of
// `depth` levels, each representation holding `fanOut` instances of the one
// below (fanOut^depth instances of one box), and a loop of `depth`
// representations, each holding `fanOut` instances of the next and the last
// the first again, next to a box (an expansion that never ends).

import { modelHead } from './model-head.mjs';

const head = `${modelHead('mapped-family.ifc', 'Mapped family')}#31=IFCAXIS2PLACEMENT2D(#5,$);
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
