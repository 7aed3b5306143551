// One long outline placed by many products: an extrusion whose profile is an
// indexed polyline of `points` points, shaped as a comb (valid, mostly reflex
// corners) or folded flat onto a line (degenerate, no area), shared by
// `products` proxies in one storey. Written compactly, so that a file under
// 1 MiB carries some 80,000 points.

import { modelHead } from './model-head.mjs';

const head = modelHead('repeated-outline.ifc', 'Repeated outline');

// 22 characters of the 64 a GlobalId may use, unique per number.
function guid(n) {
  const alphabet = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$';
  let out = '';
  for (let i = 0; i < 22; i++) {
    out = alphabet[n % 64] + out;
    n = Math.floor(n / 64);
  }
  return `1${out.slice(1)}`;
}

/** The file text; `shape` is 'comb' or 'flat'. */
export function repeatedOutline(shape, points, products) {
  const coords = [];
  if (shape === 'comb') {
    const teeth = Math.floor((points - 2) / 2);
    for (let i = 0; i < teeth; i++) coords.push(`(${2 * i},0)`, `(${2 * i + 1},${i % 2 ? 9 : 7})`);
    coords.push(`(${2 * teeth},-5)`, '(0,-5)');
  } else {
    // Out along a line and back over the same points.
    const half = Math.floor(points / 2);
    for (let i = 0; i < half; i++) coords.push(`(${i},0)`);
    for (let i = half - 1; i >= points - half; i--) coords.push(`(${i},0)`);
  }
  const lines = [
    `#30=IFCCARTESIANPOINTLIST2D((${coords.join(',')}),$);`,
    '#31=IFCINDEXEDPOLYCURVE(#30,$,.F.);',
    '#32=IFCARBITRARYCLOSEDPROFILEDEF(.AREA.,$,#31);',
    '#33=IFCEXTRUDEDAREASOLID(#32,$,#6,100.);',
    "#34=IFCSHAPEREPRESENTATION(#11,'Body','SweptSolid',(#33));",
    '#35=IFCPRODUCTDEFINITIONSHAPE($,$,(#34));',
  ];
  const ids = [];
  for (let i = 0; i < products; i++) {
    const id = 100 + 3 * i;
    lines.push(`#${id}=IFCCARTESIANPOINT((0.,${i * 20}.,0.));`);
    lines.push(`#${id + 1}=IFCLOCALPLACEMENT(#20,IFCAXIS2PLACEMENT3D(#${id},$,$));`.replace('IFCAXIS2PLACEMENT3D(#' + id + ',$,$)', `#${id + 2}`));
    lines.push(`#${id + 2}=IFCAXIS2PLACEMENT3D(#${id},$,$);`);
    lines.push(`#${id + 100000}=IFCBUILDINGELEMENTPROXY('${guid(id)}',$,'Proxy ${i}',$,$,#${id + 1},#35,$,$);`);
    ids.push(id + 100000);
  }
  lines.push(`#99=IFCRELCONTAINEDINSPATIALSTRUCTURE('1TX9hNdXj9nR3Ts0BxWv5s',$,$,$,(${ids.map((i) => `#${i}`).join(',')}),#21);`);
  return `${head}${lines.join('\n')}\nENDSEC;\nEND-ISO-10303-21;\n`;
}
