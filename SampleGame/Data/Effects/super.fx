// The super weapon's flash: a screen quad in pixels whose grey vertex
// colour is added to the frame, so black leaves it as it is and white
// washes it out.
technique Flash
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        CullMode = None;
        ZEnable = false;
        ZWriteEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = One;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
    }
}
