// The start of every generated model: header, project in millimetres, one site,
// building and ground-floor storey (#21, placed by #20), a 3D body context (#11)
// and the usual points and directions (#5 origin, #6 up, #8 axes).

/** The text up to the storey; instances from #22 on are the caller's. */
export function modelHead(fileName, projectName) {
  return `ISO-10303-21;
HEADER;
FILE_DESCRIPTION(('ViewDefinition [DesignTransferView]'),'2;1');
FILE_NAME('${fileName}','2026-12-18T00:00:00',(''),(''),'','','');
FILE_SCHEMA(('IFC4'));
ENDSEC;
DATA;
#1=IFCPROJECT('2QWx2yL0P8XOsYI5n3HjQ1',$,'${projectName}',$,$,$,$,(#10),#2);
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
`;
}
