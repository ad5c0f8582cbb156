// Bloom, first step: what is brighter than the threshold in the shrunk
// frame, spread sideways over a few texels.
texture tex0;

technique BrightPass
{
    pass P0
    {
        Lighting = false;
        ZEnable = false;
        AlphaBlendEnable = false;
        Texture[0] = <tex0>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        MagFilter[0] = Linear;
        MinFilter[0] = Linear;
        VertexProgram = %{
            in vec4 in_position;
            in vec2 in_texcoord0;
            uniform vec4 TargetSize;
            out vec2 vTexCoord;
            void main()
            {
                vTexCoord = in_texcoord0;
                gl_Position = vec4((in_position.x + 0.5) * 2.0 * TargetSize.z - 1.0,
                                   1.0 - (in_position.y + 0.5) * 2.0 * TargetSize.w, in_position.z, 1.0);
            }
        %};
        FragmentProgram = %{
            uniform sampler2D tex0;
            uniform vec4 TargetSize;
            in vec2 vTexCoord;
            out vec4 out_color;
            const float kThreshold = 0.6;
            vec3 Bright(float dx)
            {
                vec3 c = texture(tex0, vTexCoord + vec2(dx * TargetSize.z, 0.0)).rgb;
                return max(c - vec3(kThreshold), vec3(0.0)) / (1.0 - kThreshold);
            }
            void main()
            {
                vec3 sum = Bright(0.0) * 0.26 + (Bright(1.5) + Bright(-1.5)) * 0.22 +
                           (Bright(3.5) + Bright(-3.5)) * 0.12 + (Bright(5.5) + Bright(-5.5)) * 0.03;
                out_color = vec4(sum, 1.0);
            }
        %};
    }
}
